/*
 * Turns an allowance and an instant into usage figures, and formats numbers for display. The
 * constructor fills the plain totals first, then the period figures, and returns early as soon as
 * an input is missing, so later optionals stay empty. The projection assumes that use goes on at
 * the average rate since the period began. The text helpers share usageNumberText, which formats
 * through ICU.
 */
#include "account/UsageSummary.h"

#include "account/DravDates.h"

#include <unicode/unum.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace VorlaCore {

namespace {

constexpr double fullShare = 100;
constexpr double minimumElapsedFraction = 0.08;
constexpr double secondsPerDay = 86400;
constexpr double tinyShareThreshold = 0.1;
constexpr double oneDecimalThreshold = 10;

struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QString usageNumberText(double value, int fractionDigits)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, NumberFormatCloser> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &status));
    if (U_SUCCESS(status)) {
        unum_setAttribute(format.get(), UNUM_GROUPING_USED, 1);
        unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, 0);
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, fractionDigits);
        unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFUP);
        UChar buffer[128];
        const int32_t length =
            unum_formatDouble(format.get(), value, buffer, 128, nullptr, &status);
        // ICU reports the length it needs and sets an error when the buffer is too small. Exactly
        // 128 characters is only a warning about the missing terminator, which the explicit length
        // makes harmless. 1e300 does not fit and takes the fallback below.
        if (U_SUCCESS(status) && length <= 128)
            return QString::fromUtf16(buffer, length);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString percentText(double percentage)
{
    if (percentage <= 0)
        return QStringLiteral("0%");
    if (percentage < tinyShareThreshold)
        return QStringLiteral("<0.1%");
    // The digit count is chosen before rounding: 9.96 gets one decimal, rounds to 10.0 and shows
    // as "10%".
    return usageNumberText(percentage, percentage < oneDecimalThreshold ? 1 : 0) + u'%';
}

QString creditsText(double credits)
{
    return usageNumberText(credits, 3);
}

UsageSummary::UsageSummary(const AgentUsage::Allowance& allowance, const QDateTime& now)
{
    const double totalCredits = allowance.organizationTotal;
    const double difference = totalCredits - allowance.remaining;
    total = totalCredits;
    used = difference >= 0 ? difference : 0; // also when not a number
    usedShare = totalCredits > 0 ? std::min(used / totalCredits * fullShare, fullShare) : fullShare;
    trial = allowance.trial.value_or(false);
    sharedTopup = allowance.sharedTopupCredits.value_or(0);
    topupUsed = allowance.personalTopupUsedCredits.value_or(0);
    if (trial)
        return;

    const std::optional<QDateTime> reset = DravDates::instant(allowance.resetsAt);
    if (!reset)
        return;
    const std::optional<QDateTime> start = DravDates::periodStart(*reset);
    if (!start)
        return;

    const double length = secondsBetween(*start, *reset);
    // An invalid instant becomes NaN, which the check below turns into 0, so elapsed is set but no
    // note follows.
    const double passed = now.isValid() ? secondsBetween(*start, now) : std::nan("");
    double fraction = passed / length;
    if (!(fraction >= 0)) // negative or not a number
        fraction = 0;
    fraction = std::min(fraction, 1.0);
    elapsed = fraction;

    // Too early in the period a projection would swing wildly; in a 30-day month it starts after
    // 2.4 days. The negated form also stops a total that is not a number.
    if (!(totalCredits > 0 && length > 0 && fraction >= minimumElapsedFraction))
        return;

    // With 10 of 100 credits used after 6 of 30 days, fraction is 0.2 and the projected share is
    // 0.5, shown as "50%".
    const double projectedShare = used / fraction / totalCredits;
    // A period is one calendar month, so at least 28 days; the floor only keeps the
    // division defined.
    const double days = std::max(std::round(length / secondsPerDay), 1.0);
    dailyBudget = totalCredits / days;

    // The run-out is compared in seconds before any QDateTime is built: a tiny use puts it
    // beyond what QDateTime can hold.
    if (projectedShare > 1 && used > 0) {
        // With 40 of 100 credits used after 6 of 30 days, the offset is 15 days. Past the reset,
        // passed keeps growing while fraction stops at 1, so the offset can reach the period's
        // length and the percentage note is used instead.
        const double runOutOffset = passed * totalCredits / used;
        if (runOutOffset < length) {
            const QDateTime runOut = start->addMSecs(qint64(std::floor(runOutOffset * 1000.0)));
            note = QStringLiteral("At this pace your credits run out around ") +
                   DravDates::dayText(runOut) + u'.';
            return;
        }
    }
    note = QStringLiteral("At this pace you\u2019ll use about ") +
           percentText(std::max(projectedShare * fullShare, 0.0)) +
           QStringLiteral(" by the reset.");
}

std::optional<QString> UsageSummary::percentTextOf(double credits) const
{
    if (!(total > 0))
        return std::nullopt;
    return percentText(credits / total * fullShare);
}

} // namespace VorlaCore
