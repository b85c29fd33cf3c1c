#include "onboarding/OnboardingWire.h"

#include "text/StrictText.h"

#include <QJsonDocument>

namespace VorlaCore {

QString upperUuidText(const QUuid& uuid)
{
    return uuidText(uuid).toUpper();
}

Decoded<SignupSession> SignupSession::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    SignupSession session{r.required<Identity::User>(u"user")};
    return r.finish(std::move(session));
}

Decoded<WorkspaceResolution> WorkspaceResolution::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceResolution resolution;
    resolution.state = r.required<QString>(u"state");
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
    membership.canStartWorkspace = r.required<bool>(u"canStartWorkspace");
    return r.finish(std::move(membership));
}

AgentCreationFailure AgentCreationFailure::interrupted()
{
    return {QStringLiteral("Agent creation was interrupted"),
            QStringLiteral("Agent creation is temporarily unavailable. Try again without creating "
                           "a duplicate."),
            true};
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
    if (suite)
        object.insert(QStringLiteral("suite"), rawValue(*suite));
    return object;
}

OnboardingIntroduction::OnboardingIntroduction(FirstConversationAnswers given)
    : id(uuidText(QUuid::createUuid())), answers(std::move(given))
{
}

Decoded<OnboardingIntroduction> OnboardingIntroduction::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    OnboardingIntroduction introduction;
    introduction.id = r.required<QString>(u"id");
    introduction.answers = r.required<FirstConversationAnswers>(u"answers");
    return r.finish(std::move(introduction));
}

QJsonObject OnboardingIntroduction::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("answers"), answers.toJson()}};
}

} // namespace VorlaCore
