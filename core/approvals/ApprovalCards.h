#pragma once

#include "approvals/ApprovalWire.h"
#include "calendar/CalendarPresentation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace VorlaCore {

// The content of a generic approval card.
struct ApprovalDraft {
    struct Row {
        QString label;
        QString value;
        const QString& id() const { return label; }
        bool operator==(const Row&) const = default;
    };

    QString app;    // the outside app's identifier, see appSlug
    QString action; // the action in words, sentence-cased
    QString detail;
    QList<Row> rows; // one per input member, keys in code point order

    bool operator==(const ApprovalDraft&) const = default;
};

// A card is a calendar card when the action is one the calendar code understands.
using ApprovalCard = std::variant<ApprovalDraft, CalendarPresentation>;

// One card of the chat timeline.
struct ApprovalItem {
    QString id;
    double createdAt = 0;
    CardStatus status = CardStatus::Idle;
    bool canDecide = false;
    ApprovalCard card;
    std::optional<QString> reason;

    bool operator==(const ApprovalItem&) const = default;
};

// The result of an approve or cancel request.
struct ApprovalDecisionOutcome {
    enum class Kind { Failed, Done, Dismissed };
    Kind kind = Kind::Done;
    QString message; // the service's message, for Failed

    static ApprovalDecisionOutcome failed(QString message) { return {Kind::Failed, message}; }
    static ApprovalDecisionOutcome done() { return {Kind::Done, {}}; }
    static ApprovalDecisionOutcome dismissed() { return {Kind::Dismissed, {}}; }
    bool operator==(const ApprovalDecisionOutcome&) const = default;
};

// The outside app of a tool action name; "gmail" when nothing matches.
QString appSlug(const QString& actionName);
// Trimmed, lower-cased, first character upper-cased (full mapping: "ß" becomes "SS").
QString sentenceCased(const QString& text);
// "send_updates" → "Send updates", "startTime" → "Start time".
QString humanizedInputKey(const QString& key);
QString approvalValueText(const ApprovalValue& value);
QString approvalJSONText(const ApprovalValue& value);

// A calendar card when the calendar code understands the action, a generic card
// otherwise. `detail` is the assistant's reason, when it gave one.
ApprovalCard approvalCard(const WaitingAction& action, const std::optional<QString>& detail,
                          const QString& memberZone);
CardStatus cardStatus(const std::optional<ApprovalActionState>& state,
                      const std::optional<CardStatus>& local);

struct Approvals final {
    Approvals() = delete;

    // One row of the chat timeline: a message of the caller's type, or an approval card.
    template <typename Message>
    struct Placed {
        std::variant<Message, ApprovalItem> row;
        bool operator==(const Placed&) const = default;
    };

    // The cards of the actions, ordered by creation time (ties keep their order).
    static QList<ApprovalItem> approvalItems(const QList<WaitingAction>& actions,
                                             const QHash<QString, CardStatus>& statuses,
                                             const QHash<QString, QString>& reasons,
                                             const QString& memberZone);

    // `current`, then the earlier actions still kept whose id `current` lacks.
    static QList<WaitingAction> mergeWaitingActions(const QList<WaitingAction>& current,
                                                    const QList<WaitingAction>& previous,
                                                    const QSet<QString>& keeping);

    // Cards among messages by time: a card comes before the first message later than it;
    // a message without a time takes no card before it.
    template <typename Message, typename TimeOf>
    static QList<Placed<Message>> placeApprovals(const QList<ApprovalItem>& items,
                                                 const QList<Message>& messages, TimeOf timeOf)
    {
        QList<Placed<Message>> placed;
        placed.reserve(items.size() + messages.size());
        qsizetype next = 0;
        const auto placeItem = [&] {
            placed.append({decltype(Placed<Message>::row)(std::in_place_index<1>, items[next++])});
        };
        for (const Message& message : messages) {
            if (const std::optional<double> time = timeOf(message)) {
                while (next < items.size() && *time > items[next].createdAt)
                    placeItem();
            }
            placed.append({decltype(Placed<Message>::row)(std::in_place_index<0>, message)});
        }
        while (next < items.size())
            placeItem();
        return placed;
    }
};

} // namespace VorlaCore
