#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

namespace VorlaCore {

// One ICU date format with a fixed pattern, locale "en_US_POSIX" and zone. ICU's format()
// moves the formatter's own calendar, so each use takes the formatter's mutex: one shared
// formatter may be used from any thread.
class DateFormatter {
public:
    DateFormatter(const QString& pattern, const QString& zone);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The instant written in the pattern; "" for an invalid instant.
    QString format(const QDateTime& instant) const;

private:
    struct Format; // ICU's, kept out of this header
    mutable std::mutex m_mutex;
    std::unique_ptr<Format> m_format;
};

// The shared formatter of a pattern and a zone text, made on first use and kept for the
// life of the process. A zone that does not resolve formats in UTC, still under its own
// key ("HH:mm|Nowhere"). One lock covers the lookup and the making, so two threads that
// miss at once make one formatter; formatting happens outside it.
const DateFormatter& cachedDateFormatter(const QString& pattern, const QString& zone);

} // namespace VorlaCore
