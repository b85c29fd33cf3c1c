#pragma once

#include "account/AccountRequestError.h"
#include "wire/Identity.h"
#include "json/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace VorlaCore {

// The upper-case canonical UUID text that the workspace mutation and the first-agent id
// record carry; paths and outgoing ids use uuidText(), which is lower case.
QString upperUuidText(const QUuid& uuid);

// The session of a member who signed up but has no workspace yet.
struct SignupSession {
    Identity::User user;

    static Decoded<SignupSession> fromJson(const QJsonObject& object);
    bool operator==(const SignupSession&) const = default;
};

// How a signed-up member's workspace is to be resolved, as the service says.
struct WorkspaceResolution {
    enum class Kind { Personal, Work, Existing };

    QString state; // "completed" once the workspace onboarding is done
    std::optional<Kind> kind;
    std::optional<QString> classification;
    std::optional<QString> defaultOrganizationName;
    std::optional<Identity::Organization> organization;

    static inline const QString completedState = QStringLiteral("completed");

    static Decoded<WorkspaceResolution> fromJson(const QJsonObject& object);
};

template <>
struct RawValues<WorkspaceResolution::Kind> {
    static constexpr std::array table{
        std::pair{WorkspaceResolution::Kind::Personal, std::u16string_view(u"personal-creation")},
        std::pair{WorkspaceResolution::Kind::Work, std::u16string_view(u"work-creation")},
        std::pair{WorkspaceResolution::Kind::Existing, std::u16string_view(u"work-domain-exists")},
    };
};

// The body of the workspace creation. Kept as its JSON so that a retry, even after a
// restart, sends the very same mutation id.
struct WorkspaceMutation {
    QUuid mutationId;
    QString organizationName;

    static Decoded<WorkspaceMutation> fromJson(const QJsonObject& object);
    // {"mutationId": upper-case UUID text, "organizationName": ...}
    QJsonObject toJson() const;
    QByteArray encoded() const;
    bool operator==(const WorkspaceMutation&) const = default;
};

// The answer to the workspace creation.
struct WorkspaceCompletion {
    QString state;
    QUuid mutationId;
    Identity::Organization organization;

    static Decoded<WorkspaceCompletion> fromJson(const QJsonObject& object);
};

// The member's deactivated membership, shown when access to the workspace is gone.
struct DeactivatedMembership {
    std::optional<Identity::Organization> organization;
    bool canStartWorkspace = false;

    static Decoded<DeactivatedMembership> fromJson(const QJsonObject& object);
    bool operator==(const DeactivatedMembership&) const = default;
};

// What the member sees when the first agent cannot be created.
struct AgentCreationFailure {
    QString title;
    QString description;
    bool retryable = false;

    AgentCreationFailure() = default;
    AgentCreationFailure(QString givenTitle, QString givenDescription, bool canRetry)
        : title(std::move(givenTitle)), description(std::move(givenDescription)),
          retryable(canRetry)
    {
    }
    // The texts for `failure`; see agentCreationFailure().
    explicit AgentCreationFailure(const AccountFailure& failure);

    static AgentCreationFailure interrupted();
    bool operator==(const AgentCreationFailure&) const = default;
};

// What the member is told about a failed agent creation. Only a non-2xx answer is worded by
// its status (and a conflict by its exact problem type); anything else, and any status the
// service is not known to send here, reads as an interruption worth retrying.
AgentCreationFailure agentCreationFailure(const AccountFailure& failure);

// The member's answers to the first-conversation questions.
struct FirstConversationAnswers {
    enum class Suite { Google, Microsoft, Other };

    QString name;
    QString work;
    std::optional<Suite> suite;

    static Decoded<FirstConversationAnswers> fromJson(const QJsonObject& object);
    // "suite" is written only when there is one.
    QJsonObject toJson() const;
    // The member's self-introduction: greeting, work sentence and suite sentence, the empty
    // ones left out.
    QString introductionText() const;
    bool operator==(const FirstConversationAnswers&) const = default;
};

template <>
struct RawValues<FirstConversationAnswers::Suite> {
    static constexpr std::array table{
        std::pair{FirstConversationAnswers::Suite::Google, std::u16string_view(u"google")},
        std::pair{FirstConversationAnswers::Suite::Microsoft, std::u16string_view(u"microsoft")},
        std::pair{FirstConversationAnswers::Suite::Other, std::u16string_view(u"other")},
    };
};

// The answers with the id they are kept under for the first agent.
struct OnboardingIntroduction {
    QString id;
    FirstConversationAnswers answers;

    OnboardingIntroduction() = default;
    OnboardingIntroduction(QString givenId, FirstConversationAnswers given)
        : id(std::move(givenId)), answers(std::move(given))
    {
    }
    // A new lower-case UUID text as id.
    explicit OnboardingIntroduction(FirstConversationAnswers given);

    static Decoded<OnboardingIntroduction> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace VorlaCore
