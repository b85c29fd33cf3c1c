#include "calendar/CalendarTime.h"

#include <QDate>

namespace VorlaCore {

namespace {

enum class Fraction { Required, Forbidden, Optional };

constexpr qint64 msecsPerDay = 86'400'000;
constexpr qint64 julianDayOfEpoch = 2'440'588; // 1970-01-01

// The value of `count` ASCII digits at `at`, or -1. QChar::isDigit would also take
// digits of other scripts.
int digits(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return -1;
        value = value * 10 + (u - u'0');
    }
    return value;
}

// yyyy-MM-ddTHH:mm:ss[.f…](Z|±hh:mm)
std::optional<QDateTime> readInternetDateTime(QStringView text, Fraction fraction)
{
    constexpr qsizetype secondsEnd = 19;
    if (text.size() < secondsEnd + 1)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    // Also rejects year 0, which QDate does not have.
    if (!QDate::isValid(year, month, day))
        return std::nullopt;

    qsizetype at = secondsEnd;
    int millisecond = 0;
    if (text[at] == u'.') {
        if (fraction == Fraction::Forbidden)
            return std::nullopt;
        ++at;
        const qsizetype first = at;
        int scale = 100;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            millisecond += scale * (text[at].unicode() - u'0');
            scale /= 10;
            ++at;
        }
        if (at == first)
            return std::nullopt;
    } else if (fraction == Fraction::Required) {
        return std::nullopt;
    }

    int offsetMinutes = 0;
    if (at == text.size())
        return std::nullopt;
    if (text[at] == u'Z') {
        ++at;
    } else if (text[at] == u'+' || text[at] == u'-') {
        if (text.size() - at != 6 || text[at + 3] != u':')
            return std::nullopt;
        const int offsetHours = digits(text, at + 1, 2);
        const int offsetRest = digits(text, at + 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetRest < 0 || offsetRest > 59)
            return std::nullopt;
        offsetMinutes = (offsetHours * 60 + offsetRest) * (text[at] == u'-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const qint64 days = QDate(year, month, day).toJulianDay() - julianDayOfEpoch;
    const qint64 msecs = days * msecsPerDay +
                         ((hour * 60 + minute - offsetMinutes) * 60 + second) * qint64(1000) +
                         millisecond;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

void putDigits(QChar*& out, qint64 value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = QChar(char16_t(u'0' + value % 10));
        value /= 10;
    }
    out += count;
}

} // namespace

std::optional<QDateTime> CalendarTime::date(QStringView text)
{
    // The fractional form first, then the plain one: one pass reads either.
    return readInternetDateTime(text, Fraction::Optional);
}

QString CalendarTime::text(const QDateTime& instant)
{
    return fractionalISOText(instant);
}

std::optional<QDateTime> CalendarTime::fractionalISODate(QStringView text)
{
    return readInternetDateTime(text, Fraction::Required);
}

std::optional<QDateTime> CalendarTime::plainISODate(QStringView text)
{
    return readInternetDateTime(text, Fraction::Forbidden);
}

QString CalendarTime::fractionalISOText(const QDateTime& instant)
{
    if (!instant.isValid())
        return {};
    const qint64 msecs = instant.toMSecsSinceEpoch();
    // Floor division, so instants before 1970 land on the right day.
    qint64 days = msecs / msecsPerDay;
    qint64 ofDay = msecs % msecsPerDay;
    if (ofDay < 0) {
        ofDay += msecsPerDay;
        --days;
    }
    const QDate date = QDate::fromJulianDay(days + julianDayOfEpoch);
    const int year = date.year();
    if (year < 1 || year > 9999) {
        // Outside the four-digit years the text form has no room; QDateTime's own writer
        // still gives a readable UTC text.
        return instant.toUTC().toString(Qt::ISODateWithMs);
    }

    QString result(24, Qt::Uninitialized);
    QChar* out = result.data();
    putDigits(out, year, 4);
    *out++ = u'-';
    putDigits(out, date.month(), 2);
    *out++ = u'-';
    putDigits(out, date.day(), 2);
    *out++ = u'T';
    putDigits(out, ofDay / 3'600'000, 2);
    *out++ = u':';
    putDigits(out, ofDay / 60'000 % 60, 2);
    *out++ = u':';
    putDigits(out, ofDay / 1000 % 60, 2);
    *out++ = u'.';
    putDigits(out, ofDay % 1000, 3);
    *out++ = u'Z';
    return result;
}

} // namespace VorlaCore
