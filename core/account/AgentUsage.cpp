/*
 * Decodes usage figures and the profile summary from JSON. Each fromJson() pulls its fields
 * through a JsonReader and lets finish() turn reader and value into the result; AgentUsage nests
 * its points and allowance the same way.
 */
#include "account/AgentUsage.h"
#include "account/ProfileSummary.h"

namespace VorlaCore {

Decoded<ProfileSummary> ProfileSummary::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ProfileSummary summary{r.required<QString>(u"joinedAt")};
    return r.finish(std::move(summary));
}

Decoded<AgentUsage::Point> AgentUsage::Point::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Point point{r.required<QString>(u"date"), r.required<double>(u"credits")};
    return r.finish(std::move(point));
}

Decoded<AgentUsage::Allowance> AgentUsage::Allowance::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // The values fill the struct by position, so they must follow the declaration order: two
    // swapped doubles would still compile and show wrong credits.
    Allowance allowance{
        r.required<double>(u"remaining"),          r.required<double>(u"organizationTotal"),
        r.required<QString>(u"resetsAt"),          r.optional<bool>(u"trial"),
        r.optional<double>(u"sharedTopupCredits"), r.optional<double>(u"personalTopupUsedCredits"),
    };
    return r.finish(std::move(allowance));
}

Decoded<AgentUsage> AgentUsage::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AgentUsage usage{r.required<QList<Point>>(u"points"), r.optional<Allowance>(u"allowance")};
    return r.finish(std::move(usage));
}

} // namespace VorlaCore
