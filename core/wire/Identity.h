#pragma once

#include "json/JsonReader.h"

#include <QString>

#include <optional>

namespace VorlaCore {

// The signed-in member as GET /api/v1/me answers it. Decoded only; every member is strict.
struct Identity {
    struct User {
        QString id;
        QString name;
        QString email;
        std::optional<QString> timezone;
        std::optional<QString> image;

        static Decoded<User> fromJson(const QJsonObject& object);
        bool operator==(const User&) const = default;
    };

    struct Organization {
        // Three states: absent is not false.
        std::optional<bool> deactivated;
        QString id;
        QString name;

        static Decoded<Organization> fromJson(const QJsonObject& object);
        bool operator==(const Organization&) const = default;
    };

    struct Membership {
        QString role;

        static Decoded<Membership> fromJson(const QJsonObject& object);
        bool operator==(const Membership&) const = default;
    };

    std::optional<Membership> membership;
    User user;
    Organization activeOrganization;

    static Decoded<Identity> fromJson(const QJsonObject& object);
    bool operator==(const Identity&) const = default;
};

} // namespace VorlaCore
