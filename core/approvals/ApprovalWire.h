#pragma once

#include "api/APIPath.h"
#include "approvals/ApprovalValue.h"
#include "wire/AgentActivitySnapshot.h"
#include "json/JsonReader.h"
#include "json/RawEnum.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// How much the assistant may do in outside apps without asking.
enum class ApprovalMode { Ask, Smart, Full };
template <>
struct RawValues<ApprovalMode> {
    static constexpr std::array table{
        std::pair{ApprovalMode::Ask, std::u16string_view(u"ask")},
        std::pair{ApprovalMode::Smart, std::u16string_view(u"smart")},
        std::pair{ApprovalMode::Full, std::u16string_view(u"full")},
    };
};

const QList<ApprovalMode>& allApprovalModes(); // ask, smart, full
QString title(ApprovalMode mode);
QString shortTitle(ApprovalMode mode);
QString subtitle(ApprovalMode mode);
QString symbolName(ApprovalMode mode); // a system symbol image name

// An agent's approval setting.
struct ApprovalModeResponse {
    ApprovalMode mode = ApprovalMode::Ask;
    QList<ApprovalMode> availableModes; // the modes the member may pick
    bool usersCanChoose = false;

    static Decoded<ApprovalModeResponse> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const ApprovalModeResponse&) const = default;
};

// The service's state of a waiting action.
enum class ApprovalActionState { Pending, Running, Done, Failed, Cancelled };
template <>
struct RawValues<ApprovalActionState> {
    static constexpr std::array table{
        std::pair{ApprovalActionState::Pending, std::u16string_view(u"pending")},
        std::pair{ApprovalActionState::Running, std::u16string_view(u"running")},
        std::pair{ApprovalActionState::Done, std::u16string_view(u"done")},
        std::pair{ApprovalActionState::Failed, std::u16string_view(u"failed")},
        std::pair{ApprovalActionState::Cancelled, std::u16string_view(u"cancelled")},
    };
};

// The calendar event a waiting action refers to. Every member is optional; a present
// member of the wrong type fails the event.
struct WaitingEvent {
    struct Time {
        std::optional<QString> dateTime;
        std::optional<QString> date;
        std::optional<QString> timeZone;

        static Decoded<Time> fromJson(const QJsonObject& object);
        bool operator==(const Time&) const = default;
    };
    struct Person {
        std::optional<QString> email;
        std::optional<QString> name;
        std::optional<bool> isSelf; // "self"
        std::optional<QString> response;

        static Decoded<Person> fromJson(const QJsonObject& object);
        bool operator==(const Person&) const = default;
    };

    std::optional<QString> title;
    std::optional<Time> start;
    std::optional<Time> end;
    std::optional<QString> location;
    std::optional<Person> organizer;
    std::optional<QList<Person>> attendees;
    std::optional<QString> meetURL; // "meet_url"
    std::optional<QString> repeats;

    static Decoded<WaitingEvent> fromJson(const QJsonObject& object);
    bool operator==(const WaitingEvent&) const = default;
};

// A tool action that waits for, or went through, the member's approval. "id", "account",
// "action" and "input" are strict; "event", "created_at" and "state" never fail it.
struct WaitingAction {
    QString id; // lower-cased
    QString account;
    QString action; // "GOOGLESUPER_CREATE_EVENT": the toolkit, then the action's words
    ApprovalObject input;
    std::optional<WaitingEvent> event;
    double createdAt = 0; // "created_at"; 0 when missing or not a number
    std::optional<ApprovalActionState> state;

    static Decoded<WaitingAction> fromJson(const QJsonObject& object);
    bool operator==(const WaitingAction&) const = default;
};

// An agent's waiting actions; one bad action fails the document.
struct WaitingActions {
    QList<WaitingAction> actions;

    static Decoded<WaitingActions> fromJson(const QJsonObject& object);
    bool operator==(const WaitingActions&) const = default;
};

// The answer to an approve or cancel request: the id of the action the service changed.
struct ApprovalDecision {
    QString id;

    static Decoded<ApprovalDecision> fromJson(const QJsonObject& object);
    bool operator==(const ApprovalDecision&) const = default;
};

// A chat message that asks the assistant to stop a to-do; framed like SendMessage.
struct StopRequest {
    struct Part {
        static const QString partType; // "stop_request"
        std::optional<QString> todoId; // written as null when absent
        QList<qint64> executionIds;

        QJsonObject toJson() const;
        bool operator==(const Part&) const = default;
    };

    static const QString messageType; // "send"
    static const QString stopText;    // "Stop this request."
    QString id;
    QList<Part> parts; // exactly one

    QJsonObject toJson() const;
    bool operator==(const StopRequest&) const = default;
};

// The stop message for a to-do entry of the activity snapshot, or for no entry.
StopRequest stopRequest(const QString& messageId,
                        const std::optional<AgentActivitySnapshot::Entry>& entry);

// The status of an approval card as the member sees it.
enum class CardStatus { Idle, Pending, Done, Failed, Dismissed };
template <>
struct RawValues<CardStatus> {
    static constexpr std::array table{
        std::pair{CardStatus::Idle, std::u16string_view(u"idle")},
        std::pair{CardStatus::Pending, std::u16string_view(u"pending")},
        std::pair{CardStatus::Done, std::u16string_view(u"done")},
        std::pair{CardStatus::Failed, std::u16string_view(u"failed")},
        std::pair{CardStatus::Dismissed, std::u16string_view(u"dismissed")},
    };
};

// "/api/v1/agents/<agent>/assistant-approvals".
APIPath approvalsPath(const QUuid& agent);

} // namespace VorlaCore
