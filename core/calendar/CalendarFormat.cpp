#include "calendar/CalendarEventPart.h"
#include "calendar/CalendarTime.h"
#include "calendar/DateFormatterCache.h"
#include "text/CanonicalText.h"
#include "text/StrictText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace VorlaCore {

namespace {

const QString rangeSeparator = QStringLiteral(" \u2013 ");

int clampHour(double value)
{
    return int(std::clamp(value, 0.0, 12.0));
}

} // namespace

QString CalendarTime::formatted(QStringView text, const QString& pattern, const QString& zone)
{
    const std::optional<QDateTime> instant = date(text);
    if (!instant)
        return {};
    return cachedDateFormatter(pattern, zone).format(*instant);
}

QString CalendarTime::timeText(QStringView text, const QString& zone)
{
    return formatted(text, QStringLiteral("h:mm a"), zone);
}

QString CalendarTime::longDayText(QStringView text, const QString& zone)
{
    return formatted(text, QStringLiteral("EEEE, MMM d"), zone);
}

QString CalendarTime::shortDayText(QStringView text, const QString& zone)
{
    return formatted(text, QStringLiteral("EEE, MMM d"), zone);
}

QString CalendarTime::rangeText(QStringView start, QStringView end, const QString& zone)
{
    const QString day = QStringLiteral("yyyy-MM-dd");
    if (formatted(start, day, zone) != formatted(end, day, zone)) {
        const QString dayAndTime = QStringLiteral("MMM d, h:mm a");
        return formatted(start, dayAndTime, zone) + rangeSeparator +
               formatted(end, dayAndTime, zone);
    }
    const QString period = QStringLiteral("a");
    const QString withPeriod = QStringLiteral("h:mm a");
    const bool samePeriod = formatted(start, period, zone) == formatted(end, period, zone);
    const QString first = formatted(start, samePeriod ? QStringLiteral("h:mm") : withPeriod, zone);
    return first + rangeSeparator + formatted(end, withPeriod, zone);
}

std::optional<QString> CalendarTime::durationText(QStringView start, QStringView end)
{
    const std::optional<QDateTime> from = date(start);
    const std::optional<QDateTime> to = date(end);
    if (!from || !to)
        return std::nullopt;
    const double seconds = double(to->toMSecsSinceEpoch() - from->toMSecsSinceEpoch()) / 1000.0;
    const qint64 minutes = qint64(std::round(seconds / 60.0));
    // A span that ends before it starts has no length to show ("-30 min" would mislead).
    if (minutes < 0)
        return std::nullopt;
    if (minutes < 60)
        return QString::number(minutes % 60) + QStringLiteral(" min");
    QString text = QString::number(minutes / 60) + QStringLiteral(" h");
    if (minutes % 60 >= 1)
        text += u' ' + QString::number(minutes % 60) + QStringLiteral(" min");
    return text;
}

QString CalendarTime::zoneName(const QString& zone, const QDateTime& instant)
{
    const QString name = cachedDateFormatter(QStringLiteral("vvvv"), zone).format(instant);
    return name.isEmpty() ? zone : name;
}

QString CalendarTime::hourLabel(qint64 hour)
{
    qint64 h = hour % 24;
    if (h < 0)
        h += 24;
    const qint64 shown = h == 0 || h == 12 ? 12 : (h < 12 ? h : h - 12);
    return QString::number(shown) + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString CalendarTime::linkURL(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1StringView("http://")) ||
        lower.startsWith(QLatin1StringView("https://")))
        return text;
    return QStringLiteral("https://") + text;
}

double CalendarTime::hourOffset(QStringView text, const QString& day, const QString& zone)
{
    const QString instantDay = formatted(text, QStringLiteral("yyyy-MM-dd"), zone);
    const int order = compareCodePoints(instantDay, day);
    if (order < 0)
        return 0;
    if (order > 0)
        return 24;
    const auto number = [&](const QString& pattern) {
        return double(parseInteger(formatted(text, pattern, zone)).value_or(0));
    };
    return number(QStringLiteral("H")) + number(QStringLiteral("m")) / 60.0;
}

int CalendarTime::windowStartHour(const QList<CalendarEvent>& events, const QString& day,
                                  const QString& zone, const std::optional<CalendarEvent>& focus)
{
    struct Span {
        double start;
        double end;
    };
    QList<Span> timed;
    for (const CalendarEvent& event : events) {
        if (event.allDay != true)
            timed.append({hourOffset(event.start.text(), day, zone),
                          hourOffset(event.end.text(), day, zone)});
    }
    double earliest = 9;
    double latest = 17;
    if (!timed.isEmpty()) {
        earliest = std::min_element(timed.begin(), timed.end(), [](auto a, auto b) {
                       return a.start < b.start;
                   })->start;
        latest = std::max_element(timed.begin(), timed.end(), [](auto a, auto b) {
                     return a.end < b.end;
                 })->end;
    }
    if (focus) {
        earliest = hourOffset(focus->start.text(), day, zone);
        latest = hourOffset(focus->end.text(), day, zone);
    }

    const double lo = std::ceil(latest + 1 - windowHours);
    const double hi = std::floor(earliest - 1);
    int low = clampHour(lo);
    int high = 0;
    if (hi >= 12) {
        high = 12;
    } else if (hi >= 0 && lo <= hi) {
        high = int(hi);
    } else if (hi < 0 && lo <= 0) {
        high = 0;
    } else {
        low = clampHour(std::ceil(latest - windowHours));
        high = clampHour(std::floor(earliest));
    }

    const double mid = (earliest + latest) / 2;
    const int fallback = clampHour(std::round(mid - 6));
    std::optional<int> best;
    double bestScore = 0;
    for (int v = low; v <= high; ++v) {
        const auto holding = std::count_if(timed.begin(), timed.end(), [v](const Span& span) {
            return span.start >= v && span.end <= v + windowHours;
        });
        const double score = 100.0 * double(holding) - std::abs(v + 6 - mid);
        if (!best || score > bestScore) {
            best = v;
            bestScore = score;
        }
    }
    return best.value_or(fallback);
}

CalendarTime::Lanes CalendarTime::lanes(const QList<Block>& blocks)
{
    QList<qsizetype> order(blocks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return blocks[a].start < blocks[b].start; });

    Lanes result;
    QList<double> ends;
    for (const qsizetype index : order) {
        const Block& block = blocks[index];
        int lane = -1;
        for (int i = 0; i < ends.size(); ++i) {
            if (ends[i] <= block.start) {
                lane = i;
                break;
            }
        }
        if (lane < 0 && ends.size() < 2) {
            ends.append(block.end);
            lane = int(ends.size() - 1);
        } else {
            if (lane < 0)
                lane = 1;
            ends[lane] = std::max(ends[lane], block.end);
        }
        result.lane.insert(block.id, lane);
    }
    result.count = int(ends.size());
    return result;
}

bool CalendarTime::startsBefore(const CalendarEvent& a, qsizetype aPosition, const CalendarEvent& b,
                                qsizetype bPosition)
{
    // An unreadable start is the most distant past.
    const auto key = [](const CalendarEvent& event) {
        const std::optional<QDateTime> start = date(event.start.text());
        return start ? std::optional<qint64>(start->toMSecsSinceEpoch()) : std::nullopt;
    };
    const std::optional<qint64> x = key(a);
    const std::optional<qint64> y = key(b);
    if (x != y)
        return !x || (y && *x < *y);
    return aPosition < bPosition;
}

QList<CalendarEvent> CalendarTime::sortedByStart(const QList<CalendarEvent>& events)
{
    QList<qsizetype> order(events.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return startsBefore(events[a], a, events[b], b); });
    QList<CalendarEvent> sorted;
    sorted.reserve(events.size());
    for (const qsizetype index : order)
        sorted.append(events[index]);
    return sorted;
}

} // namespace VorlaCore
