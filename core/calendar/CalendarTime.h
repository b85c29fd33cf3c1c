#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaCore {

// Calendar instants as internet date-time text (RFC 3339). The readers are strict: a date
// alone or a time without "Z" or a signed "hh:mm" offset gives nothing, and so does a day
// the calendar does not have. QDateTime::fromString(Qt::ISODate) accepts both, so it is
// not used. Nothing here allocates beyond the result.
class CalendarTime {
public:
    CalendarTime() = delete;

    // The instant a text names, read with a fraction of a second or with whole seconds.
    static std::optional<QDateTime> date(QStringView text);
    // The instant in UTC with exactly three fraction digits and "Z"; empty for an invalid
    // QDateTime.
    static QString text(const QDateTime& instant);

    // The two forms on their own. The fractional form needs at least one fraction digit;
    // digits beyond milliseconds are dropped.
    static std::optional<QDateTime> fractionalISODate(QStringView text);
    static QString fractionalISOText(const QDateTime& instant);
    static std::optional<QDateTime> plainISODate(QStringView text);
};

} // namespace VorlaCore
