#include "wire/Identity.h"

namespace VorlaCore {

Decoded<Identity::User> Identity::User::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    User user;
    user.id = r.required<QString>(u"id");
    user.name = r.required<QString>(u"name");
    user.email = r.required<QString>(u"email");
    user.timezone = r.optional<QString>(u"timezone");
    user.image = r.optional<QString>(u"image");
    return r.finish(std::move(user));
}

Decoded<Identity::Organization> Identity::Organization::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Organization organization;
    organization.deactivated = r.optional<bool>(u"deactivated");
    organization.id = r.required<QString>(u"id");
    organization.name = r.required<QString>(u"name");
    return r.finish(std::move(organization));
}

Decoded<Identity::Membership> Identity::Membership::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Membership membership{r.required<QString>(u"role")};
    return r.finish(std::move(membership));
}

Decoded<Identity> Identity::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Identity identity;
    identity.membership = r.optional<Membership>(u"membership");
    identity.user = r.required<User>(u"user");
    identity.activeOrganization = r.required<Organization>(u"activeOrganization");
    return r.finish(std::move(identity));
}

} // namespace VorlaCore
