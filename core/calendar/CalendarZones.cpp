#include "calendar/CalendarZones.h"

#include "calendar/CalendarEventPart.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

namespace VorlaCore {

namespace {

icu::UnicodeString icuText(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z.
constexpr qint64 firstWritableMsecs = -62'135'596'800'000;
constexpr qint64 lastWritableMsecs = 253'402'300'799'999;

// Wide enough for every date a calendar shows, small enough that ICU's int32 fields and
// its field arithmetic cannot overflow.
constexpr qint64 componentLimit = 1'000'000;

} // namespace

bool isKnownTimeZone(QStringView identifier)
{
    if (identifier.isEmpty())
        return false;
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icuText(identifier)));
    return zone && *zone != icu::TimeZone::getUnknown();
}

bool isWritableInstant(qint64 msecsSinceEpoch)
{
    return msecsSinceEpoch >= firstWritableMsecs && msecsSinceEpoch <= lastWritableMsecs;
}

std::optional<QDateTime> wallTimeInstant(qint64 year, qint64 month, qint64 day, qint64 hour,
                                         qint64 minute, qint64 second, QStringView zone)
{
    for (const qint64 component : {year, month, day, hour, minute, second}) {
        if (component < -componentLimit || component > componentLimit)
            return std::nullopt;
    }
    if (!isKnownTimeZone(zone))
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icuText(zone)), status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Both set here, so that no change of ICU's defaults can move a meeting. A skipped wall
    // time reads with the offset before the change (ICU's default); a repeated one is its
    // earlier occurrence, where ICU's default would take the later one.
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.clear();
    calendar.set(int32_t(year), int32_t(month - 1), int32_t(day), int32_t(hour), int32_t(minute),
                 int32_t(second));
    const UDate msecs = calendar.getTime(status);
    if (U_FAILURE(status) || !(msecs >= double(firstWritableMsecs)) ||
        !(msecs <= double(lastWritableMsecs)))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

bool CalendarEventPart::hasKnownTimeZones() const
{
    if (!isKnownTimeZone(timezone.text()))
        return false;
    if (event && event->timezone)
        return isKnownTimeZone(event->timezone->text());
    return true;
}

} // namespace VorlaCore
