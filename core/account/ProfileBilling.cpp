/*
 * Decodes the billing status and works out when its plan ends. The end date stays text until
 * Plan::serviceEndDate parses it, so decoding does not check it. Both date questions parse it anew
 * and treat an unreadable end like a missing plan.
 */
#include "account/ProfileBilling.h"

#include "calendar/CalendarTime.h"

namespace VorlaCore {

std::optional<QDateTime> ProfileBilling::Plan::serviceEndDate() const
{
    return CalendarTime::date(serviceEnd);
}

Decoded<ProfileBilling::Plan> ProfileBilling::Plan::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Plan plan{r.required<QString>(u"name"), r.required<bool>(u"trial"),
              r.required<bool>(u"serviceActive"), r.required<QString>(u"serviceEnd")};
    return r.finish(std::move(plan));
}

Decoded<ProfileBilling> ProfileBilling::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ProfileBilling billing{r.optional<Plan>(u"current"), r.required<bool>(u"canManage")};
    return r.finish(std::move(billing));
}

bool ProfileBilling::hasServiceEnded(const QDateTime& date) const
{
    if (!current || !date.isValid())
        return false;
    const std::optional<QDateTime> end = current->serviceEndDate();
    // An end equal to the given instant counts as ended, matching the strict comparison in
    // trialDaysLeft.
    return end && *end <= date;
}

std::optional<int> ProfileBilling::trialDaysLeft(const QDateTime& now, const QTimeZone& zone) const
{
    if (!current || !current->trial || !now.isValid() || !zone.isValid())
        return std::nullopt;
    const std::optional<QDateTime> end = current->serviceEndDate();
    if (!end || !(*end > now))
        return std::nullopt;
    // Calendar days, not 86,400-second steps: a day across a clock change is still one day.
    const QDate today = now.toTimeZone(zone).date();
    // Both instants are read in the same zone: 23:30 on the 3rd to 00:10 on the 4th gives 1,
    // though only 40 minutes pass.
    const QDate endDay = end->toTimeZone(zone).date();
    return int(today.daysTo(endDay));
}

} // namespace VorlaCore
