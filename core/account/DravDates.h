#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaCore {

// The dates of a monthly usage period, computed and shown in UTC.
struct DravDates final {
    DravDates() = delete;

    // Internet date-time text, with or without a fraction of a second; a date alone or a
    // time without a zone gives nothing.
    static std::optional<QDateTime> instant(QStringView text);

    // The start of the period that ends at `reset`: the same day and time of day one
    // calendar month earlier, the day moved back to the month's last day when that month is
    // shorter. Fractions of a second are dropped.
    static std::optional<QDateTime> periodStart(const QDateTime& reset);

    // "Mar 5": the abbreviated English month and the day, in UTC.
    static QString dayText(const QDateTime& instant);
};

} // namespace VorlaCore
