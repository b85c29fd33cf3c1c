/*
 * Works out monthly usage periods and words their days, all in UTC. Parsing is left to
 * CalendarTime, the month arithmetic to QDate and the wording to ICU. Unusable input gives an
 * empty result.
 */
#include "account/DravDates.h"

#include "calendar/CalendarTime.h"

#include <QDate>
#include <QTime>

#include <unicode/udat.h>

#include <memory>

namespace VorlaCore {

std::optional<QDateTime> DravDates::instant(QStringView text)
{
    return CalendarTime::date(text);
}

std::optional<QDateTime> DravDates::periodStart(const QDateTime& reset)
{
    if (!reset.isValid())
        return std::nullopt;
    const QDateTime utc = reset.toUTC();
    const QDate resetDay = utc.date();
    const QTime resetTime = utc.time();
    // Stepping back from day 1 keeps the month change free of day clamping; January leads to
    // December of the year before.
    const QDate firstOfMonth(resetDay.year(), resetDay.month(), 1);
    const QDate firstOfPrevious = firstOfMonth.addMonths(-1);
    if (!firstOfMonth.isValid() || !firstOfPrevious.isValid())
        return std::nullopt;
    // A reset on 31 March 2025 gives min(31, 28), so the period starts on 28 February.
    const int day = std::min(resetDay.day(), firstOfPrevious.daysInMonth());
    const QDate startDay(firstOfPrevious.year(), firstOfPrevious.month(), day);
    const QTime startTime(resetTime.hour(), resetTime.minute(), resetTime.second());
    QDateTime start(startDay, startTime, Qt::UTC);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

namespace {

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

} // namespace

QString DravDates::dayText(const QDateTime& instant)
{
    if (!instant.isValid())
        return {};
    static constexpr char16_t pattern[] = u"MMM d";
    static constexpr char16_t zone[] = u"UTC";
    UErrorCode status = U_ZERO_ERROR;
    // The -1 lengths tell ICU that both strings end in a null.
    std::unique_ptr<UDateFormat, DateFormatCloser> format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US", zone, -1, pattern, -1, &status));
    if (U_FAILURE(status))
        return {};
    const UDate date = UDate(instant.toMSecsSinceEpoch());
    UChar buffer[64];
    const int32_t length = udat_format(format.get(), date, buffer, 64, nullptr, &status);
    // The buffer is read by length, not up to a null, so length must stay within its 64 units.
    if (U_FAILURE(status) || length > 64)
        return {};
    return QString::fromUtf16(buffer, length);
}

} // namespace VorlaCore
