#include "workspace/AppConnection.h"

#include "api/StagingAPI.h"

namespace VorlaCore {

Decoded<AppConnectionRequest> AppConnectionRequest::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppConnectionRequest request{
        r.required<QString>(u"id"),           r.required<QString>(u"app"),
        r.required<QString>(u"status"),       r.required<QString>(u"authorizationState"),
        r.required<QString>(u"expiresAt"),    r.required<QString>(u"url"),
        r.optional<QString>(u"connectionId"), r.optional<QString>(u"reason"),
        r.optional<QString>(u"mode")};
    return r.finish(std::move(request));
}

Decoded<AppAuthorization> AppAuthorization::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppAuthorization authorization{r.required<AppConnectionRequest>(u"request"),
                                   r.optional<QString>(u"authorizationUrl")};
    return r.finish(std::move(authorization));
}

Decoded<AppCredentialForm::Descriptor::Field>
AppCredentialForm::Descriptor::Field::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Field field{r.required<QString>(u"name"), r.required<QString>(u"label"),
                r.required<bool>(u"required"), r.required<bool>(u"secret")};
    return r.finish(std::move(field));
}

Decoded<AppCredentialForm::Descriptor>
AppCredentialForm::Descriptor::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Descriptor descriptor{r.required<QString>(u"revision"), r.required<QList<Field>>(u"fields")};
    return r.finish(std::move(descriptor));
}

Decoded<AppCredentialForm> AppCredentialForm::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppCredentialForm form{r.optional<Descriptor>(u"descriptor"), r.optional<qint64>(u"revision")};
    return r.finish(std::move(form));
}

APIPath appConnectionsPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/app-connections");
}

} // namespace VorlaCore
