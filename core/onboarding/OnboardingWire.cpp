/*
 * Turns onboarding messages from JSON into value types and back, and words a failed agent creation
 * for the member. Each fromJson() reads its fields through one JsonReader, and the filled value
 * reaches the caller only through finish(), as a Decoded result. A type that also has toJson()
 * must use the same keys in both directions, or a kept record can't be read back. Failures take
 * another path: the status picks the text, and a conflict is narrowed further by its problem type.
 */
#include "onboarding/OnboardingWire.h"

#include "text/StrictText.h"

#include <QJsonDocument>
#include <QStringList>

#include <array>

namespace VorlaCore {

QString upperUuidText(const QUuid& uuid)
{
    return uuidText(uuid).toUpper();
}

Decoded<SignupSession> SignupSession::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // The user is read while the session is being built, so no default-made session exists in
    // between.
    SignupSession session{r.required<Identity::User>(u"user")};
    return r.finish(std::move(session));
}

Decoded<WorkspaceResolution> WorkspaceResolution::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceResolution resolution;
    resolution.state = r.required<QString>(u"state");
    // Only the state is read as required. The other fields may be empty, so test each one before
    // using it.
    resolution.kind = r.optional<Kind>(u"kind");
    resolution.classification = r.optional<QString>(u"classification");
    resolution.defaultOrganizationName = r.optional<QString>(u"defaultOrganizationName");
    resolution.organization = r.optional<Identity::Organization>(u"organization");
    return r.finish(std::move(resolution));
}

Decoded<WorkspaceMutation> WorkspaceMutation::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceMutation mutation;
    mutation.mutationId = r.required<QUuid>(u"mutationId");
    mutation.organizationName = r.required<QString>(u"organizationName");
    return r.finish(std::move(mutation));
}

QJsonObject WorkspaceMutation::toJson() const
{
    return QJsonObject{{QStringLiteral("mutationId"), upperUuidText(mutationId)},
                       {QStringLiteral("organizationName"), organizationName}};
}

QByteArray WorkspaceMutation::encoded() const
{
    // QJsonObject keeps its keys sorted and Compact adds no white space, so equal mutations encode
    // to the same bytes.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Decoded<WorkspaceCompletion> WorkspaceCompletion::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceCompletion completion;
    completion.state = r.required<QString>(u"state");
    completion.mutationId = r.required<QUuid>(u"mutationId");
    completion.organization = r.required<Identity::Organization>(u"organization");
    return r.finish(std::move(completion));
}

Decoded<DeactivatedMembership> DeactivatedMembership::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    DeactivatedMembership membership;
    membership.organization = r.optional<Identity::Organization>(u"organization");
    // Read as required even when no organization is given; the two fields are independent here.
    membership.canStartWorkspace = r.required<bool>(u"canStartWorkspace");
    return r.finish(std::move(membership));
}

AgentCreationFailure AgentCreationFailure::interrupted()
{
    // The only wording here that is marked retryable.
    return {QStringLiteral("Agent creation was interrupted"),
            QStringLiteral("Agent creation is temporarily unavailable. Try again without creating "
                           "a duplicate."),
            true};
}

// Delegates to the free function, which must go on building its results from title, description
// and flag: calling this constructor there would recurse without end.
AgentCreationFailure::AgentCreationFailure(const AccountFailure& failure)
    : AgentCreationFailure(agentCreationFailure(failure))
{
}

AgentCreationFailure agentCreationFailure(const AccountFailure& failure)
{
    // get_if gives null when the failure holds another alternative. There is no status to read
    // then, so it counts as an interruption.
    const auto* error = std::get_if<AccountRequestError>(&failure);
    if (!error)
        return AgentCreationFailure::interrupted();

    // Shared by status 400 and by conflicts that the table below doesn't name.
    const AgentCreationFailure configuration{
        QStringLiteral("Agent configuration needs attention"),
        QStringLiteral("Your organization\u2019s agent defaults could not be applied."), false};
    switch (error->status) {
    case 400:
        return configuration;
    case 401:
        return {QStringLiteral("Sign in required"),
                QStringLiteral("Your session has expired. Sign in again to continue."), false};
    case 403:
    case 404:
        return {QStringLiteral("Agent creation isn\u2019t available"),
                QStringLiteral("Your organization role does not allow you to create an agent."),
                false};
    case 409:
        // Leaves the switch for the table lookup; every other case returns at once. A 500, for
        // example, takes the default and may be retried.
        break;
    default:
        return AgentCreationFailure::interrupted();
    }

    // Holds only views and pointers to literals, so the table can be constexpr and QStrings are
    // made just for the matching row.
    struct Conflict {
        QLatin1StringView type;
        const char16_t* title;
        const char16_t* description;
    };
    static constexpr std::array conflicts{
        Conflict{QLatin1StringView("urn:skelvane:problem:agent-creation-policy-not-ready"),
                 u"Agent policy isn\u2019t ready",
                 u"Your organization needs a completed agent policy before a new agent can be "
                 u"created."},
        Conflict{QLatin1StringView("urn:skelvane:problem:agent-creation-limit-reached"),
                 u"Agent limit reached", u"Your organization has reached its current agent limit."},
        Conflict{QLatin1StringView("urn:skelvane:problem:agent-creation-trial-expired"),
                 u"Your trial has ended", u"This workspace does not have an active plan."},
        Conflict{QLatin1StringView("urn:skelvane:problem:agent-creation-budget-exceeded"),
                 u"No active plan",
                 u"This workspace does not have an active plan or a usage allocation for your "
                 u"membership."},
        Conflict{QLatin1StringView("urn:skelvane:problem:agent-creation-model-access-mismatch"),
                 u"Agent model access needs attention",
                 u"Your organization\u2019s model access does not include every model required by "
                 u"the default agent configuration. Ask a platform admin to review it."},
    };
    // The whole type must match. One ending in "agent-creation-limit-reached" with the full prefix
    // gives "Agent limit reached"; a missing or unlisted type falls through to the configuration
    // text.
    if (error->type) {
        for (const Conflict& conflict : conflicts) {
            if (*error->type == conflict.type)
                return {QString::fromUtf16(conflict.title),
                        QString::fromUtf16(conflict.description), false};
        }
    }
    return configuration;
}

Decoded<FirstConversationAnswers> FirstConversationAnswers::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    FirstConversationAnswers answers;
    answers.name = r.required<QString>(u"name");
    answers.work = r.required<QString>(u"work");
    answers.suite = r.optional<Suite>(u"suite");
    return r.finish(std::move(answers));
}

QJsonObject FirstConversationAnswers::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("work"), work}};
    // An absent suite leaves the key out, which keeps "not answered" distinct from Suite::Other.
    if (suite)
        object.insert(QStringLiteral("suite"), rawValue(*suite));
    return object;
}

QString FirstConversationAnswers::introductionText() const
{
    QStringList parts{QStringLiteral("Hi! I'm ") + name + u'.'};
    // trimmed() drops white space and line breaks at both ends.
    QString sentence = work.trimmed();
    // Adds a full stop only when the sentence lacks an end mark. The empty check comes first so
    // that blank work doesn't become a lone ".".
    if (!sentence.isEmpty() && !sentence.endsWith(u'.') && !sentence.endsWith(u'!') &&
        !sentence.endsWith(u'?'))
        sentence.append(u'.');
    if (!sentence.isEmpty())
        parts.append(sentence);
    // An empty optional equals neither value, so no suite and Suite::Other both add no sentence.
    if (suite == Suite::Google)
        parts.append(QStringLiteral("My team works in Google Workspace."));
    else if (suite == Suite::Microsoft)
        parts.append(QStringLiteral("My team works in Microsoft 365."));
    return parts.join(u' ');
}

// Each call draws a new id, so equal answers wrapped twice get different ids. To keep an id, pass
// it to the two-argument constructor or decode the stored record.
OnboardingIntroduction::OnboardingIntroduction(FirstConversationAnswers given)
    : id(uuidText(QUuid::createUuid())), answers(std::move(given))
{
}

Decoded<OnboardingIntroduction> OnboardingIntroduction::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    OnboardingIntroduction introduction;
    // Read as plain text, not as a QUuid, so its spelling isn't normalised here.
    introduction.id = r.required<QString>(u"id");
    introduction.answers = r.required<FirstConversationAnswers>(u"answers");
    return r.finish(std::move(introduction));
}

QJsonObject OnboardingIntroduction::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("answers"), answers.toJson()}};
}

} // namespace VorlaCore
