#pragma once

#include "json/JsonReader.h"

#include <QString>

namespace VorlaCore {

// The member's profile as far as the library reads it.
struct ProfileSummary {
    QString joinedAt; // as received, not parsed

    static Decoded<ProfileSummary> fromJson(const QJsonObject& object);
    bool operator==(const ProfileSummary&) const = default;
};

} // namespace VorlaCore
