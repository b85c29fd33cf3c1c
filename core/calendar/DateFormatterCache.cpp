/*
 * Turns instants into text through ICU formatters that are shared per pattern and zone text.
 * cachedDateFormatter() finds or builds the DateFormatter under one process-wide lock; its
 * format() then runs under that formatter's own mutex, so slow formatting with one does not hold
 * up lookups or the others.
 */
#include "calendar/DateFormatterCache.h"

#include "calendar/CalendarZones.h"

#include <QHash>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace VorlaCore {

namespace {

icu::UnicodeString icuText(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

} // namespace

struct DateFormatter::Format {
    icu::SimpleDateFormat icu;
};

DateFormatter::DateFormatter(const QString& pattern, const QString& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    m_format = std::make_unique<Format>(
        Format{icu::SimpleDateFormat(icuText(pattern), icu::Locale("en_US_POSIX"), status)});
    // After a failure reported by ICU there is no format at all; format() tests for that and
    // returns an empty string.
    if (U_FAILURE(status)) {
        m_format.reset();
        return;
    }
    const QString zoneId = isKnownTimeZone(zone) ? zone : QStringLiteral("UTC");
    // adoptTimeZone() takes ownership of the zone that createTimeZone() allocates, so nothing here
    // deletes it.
    m_format->icu.adoptTimeZone(icu::TimeZone::createTimeZone(icuText(zoneId)));
}

// Defined here because unique_ptr can delete Format only where the type is complete.
DateFormatter::~DateFormatter() = default;

QString DateFormatter::format(const QDateTime& instant) const
{
    if (!m_format || !instant.isValid())
        return {};
    icu::UnicodeString text;
    {
        const std::lock_guard guard(m_mutex);
        m_format->icu.format(UDate(instant.toMSecsSinceEpoch()), text);
    }
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

const DateFormatter& cachedDateFormatter(const QString& pattern, const QString& zone)
{
    // Never destroyed: formatters handed out stay valid until the process ends.
    static std::mutex* const dateFormatterLock = new std::mutex;
    static auto* const dateFormatterCache = new QHash<QString, std::shared_ptr<DateFormatter>>;

    const QString key = pattern + u'|' + zone;
    const std::lock_guard guard(*dateFormatterLock);
    // A miss inserts an empty pointer, filled below. The reference into the hash is used only
    // while the lock is held, since a later insertion may move entries; the formatter itself stays
    // put.
    std::shared_ptr<DateFormatter>& entry = (*dateFormatterCache)[key];
    if (!entry)
        entry = std::make_shared<DateFormatter>(pattern, zone);
    return *entry;
}

} // namespace VorlaCore
