#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace VorlaCore {

// Whether ICU's zone database resolves the text as a zone identifier (IANA names and the
// custom "GMT+hh:mm" forms ICU accepts). Nothing is trimmed; "" never resolves.
// QTimeZone is not asked: it takes "" as valid.
bool isKnownTimeZone(QStringView identifier);

// The instant of a wall-clock time in a zone, by ICU's Gregorian calendar: months count
// from 1, components out of their usual range carry over. A skipped wall time (spring
// forward) reads with the offset before the change, a repeated one as its first
// occurrence. None for an unknown zone, components that could overflow, or an instant
// outside the years 1 to 9999.
std::optional<QDateTime> wallTimeInstant(qint64 year, qint64 month, qint64 day, qint64 hour,
                                         qint64 minute, qint64 second, QStringView zone);

// An instant within the years 1 to 9999 (UTC), the range the ISO texts can hold.
bool isWritableInstant(qint64 msecsSinceEpoch);

} // namespace VorlaCore
