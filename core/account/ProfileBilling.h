#pragma once

#include "json/JsonReader.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace VorlaCore {

// The billing status of the member's workspace.
struct ProfileBilling {
    struct Plan {
        QString name;
        bool trial = false;
        bool serviceActive = false;
        QString serviceEnd; // internet date-time text

        // serviceEnd as an instant, with or without a fraction of a second; nothing when it
        // cannot be read.
        std::optional<QDateTime> serviceEndDate() const;

        static Decoded<Plan> fromJson(const QJsonObject& object);
        bool operator==(const Plan&) const = default;
    };

    std::optional<Plan> current; // missing or null: no current plan
    bool canManage = false;

    // Whether the current plan's service ended at or before `date`; false without a plan or
    // a readable end.
    bool hasServiceEnded(const QDateTime& date) const;

    // Whole calendar days in `zone` from the day of `now` to the day the trial ends: 0 for an
    // end later today, 1 for any time tomorrow. Nothing unless a trial ends after `now`, or
    // for an invalid zone.
    std::optional<int> trialDaysLeft(const QDateTime& now, const QTimeZone& zone) const;

    static Decoded<ProfileBilling> fromJson(const QJsonObject& object);
    bool operator==(const ProfileBilling&) const = default;
};

} // namespace VorlaCore
