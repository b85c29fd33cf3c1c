#pragma once

#include "account/AgentUsage.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace VorlaCore {

// The figures a usage view shows for the current period, projected from the allowance and
// the instant the caller passes. A pure computation that never fails.
struct UsageSummary {
    double total = 0;     // organizationTotal, as received
    double used = 0;      // total minus remaining, never below 0
    double usedShare = 0; // used as a percentage of total, 0 to 100; 100 without a total
    bool trial = false;
    std::optional<double> elapsed;     // the part of the period passed, 0 to 1
    std::optional<QString> note;       // the "At this pace" sentence
    std::optional<double> dailyBudget; // total per day of the period; present with note
    double sharedTopup = 0;
    double topupUsed = 0;

    UsageSummary() = default;
    UsageSummary(const AgentUsage::Allowance& allowance, const QDateTime& now);

    // `credits` as a percentage text of total; nothing without a positive total.
    std::optional<QString> percentTextOf(double credits) const;

    bool operator==(const UsageSummary&) const = default;
};

// "0%", "<0.1%" below a tenth, one decimal below 10, none above: "5.3%", "1,235%".
QString percentText(double percentage);
// A credit amount with up to three decimals: "1,234.5".
QString creditsText(double credits);
// en_US decimal text with grouping, at most `fractionDigits` decimals, trailing zeros
// dropped, halves rounded up. The shortest decimal text of the double is rounded, not its
// binary value: 0.15 at one digit is "0.2".
QString usageNumberText(double value, int fractionDigits);

} // namespace VorlaCore
