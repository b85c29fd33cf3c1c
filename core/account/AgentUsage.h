#pragma once

#include "json/JsonReader.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// An agent's credit use: the history and the allowance of the current period.
struct AgentUsage {
    struct Point {
        QString date; // as received, not parsed
        double credits = 0;

        static Decoded<Point> fromJson(const QJsonObject& object);
        bool operator==(const Point&) const = default;
    };

    struct Allowance {
        double remaining = 0;
        double organizationTotal = 0;
        QString resetsAt; // the end of the period; read with DravDates::instant
        std::optional<bool> trial;
        std::optional<double> sharedTopupCredits;
        std::optional<double> personalTopupUsedCredits;

        static Decoded<Allowance> fromJson(const QJsonObject& object);
        bool operator==(const Allowance&) const = default;
    };

    QList<Point> points;
    std::optional<Allowance> allowance;

    static Decoded<AgentUsage> fromJson(const QJsonObject& object);
    bool operator==(const AgentUsage&) const = default;
};

} // namespace VorlaCore
