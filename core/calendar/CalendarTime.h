#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaCore {

struct CalendarEvent;

// Calendar instants as internet date-time text (RFC 3339). The readers are strict: a date
// alone or a time without "Z" or a signed "hh:mm" offset gives nothing, and so does a day
// the calendar does not have. QDateTime::fromString(Qt::ISODate) accepts both, so it is
// not used. The readers and writers allocate nothing beyond the result.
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

    // Texts of instants for calendar views, all written through cachedDateFormatter with
    // locale "en_US_POSIX" (ICU patterns). A text that does not read gives "".
    static QString formatted(QStringView text, const QString& pattern, const QString& zone);
    static QString timeText(QStringView text, const QString& zone);     // "h:mm a"
    static QString longDayText(QStringView text, const QString& zone);  // "EEEE, MMM d"
    static QString shortDayText(QStringView text, const QString& zone); // "EEE, MMM d"
    // "9:00 – 10:30 AM", "11:30 AM – 1:00 PM", or both days in full when they differ.
    static QString rangeText(QStringView start, QStringView end, const QString& zone);
    // "45 min", "1 h", "1 h 35 min"; none when a text does not read or end is before start.
    static std::optional<QString> durationText(QStringView start, QStringView end);
    // The zone's generic English name ("Pacific Time"), or the identifier itself.
    static QString zoneName(const QString& zone, const QDateTime& instant);
    static QString hourLabel(qint64 hour); // "12 AM" … "11 PM"
    static QString linkURL(const QString& text);
    // Hours from the start of `day` ("yyyy-MM-dd") in the zone; 0 before it, 24 after it.
    static double hourOffset(QStringView text, const QString& day, const QString& zone);

    static constexpr int windowHours = 12;
    // The first hour (0 to 12) of the 12-hour window a day timeline shows.
    static int windowStartHour(const QList<CalendarEvent>& events, const QString& day,
                               const QString& zone, const std::optional<CalendarEvent>& focus);

    // A timed block of a day, in hours.
    struct Block {
        QString id;
        double start = 0;
        double end = 0;
    };
    struct Lanes {
        QHash<QString, int> lane; // 0 or 1 by block id
        int count = 0;            // 0, 1 or 2
        bool operator==(const Lanes&) const = default;
    };
    // Overlapping blocks side by side, in two lanes at most.
    static Lanes lanes(const QList<Block>& blocks);

    // Order of events by start; a start that does not read counts as the distant past,
    // equal starts keep the order of their positions.
    static bool startsBefore(const CalendarEvent& a, qsizetype aPosition, const CalendarEvent& b,
                             qsizetype bPosition);
    static QList<CalendarEvent> sortedByStart(const QList<CalendarEvent>& events);
};

} // namespace VorlaCore
