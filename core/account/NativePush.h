#pragma once

#include "api/APIPath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace VorlaCore {

// What the library knows of pushes to a native client: the registration record, its
// agent-scoped path, the message category and where a received notification points.
// Values only: sending a registration and receiving pushes live elsewhere.
struct NativePush final {
    NativePush() = delete;

    static inline const QString messageCategory = QStringLiteral("vorla.message");

    // "/api/v1/agents/" + the agent's lower-case UUID text + "/native-push".
    static APIPath nativePushPath(const QUuid& agent);
    // Each byte as two lower-case hexadecimal digits, no separator.
    static QString hexToken(QByteArrayView deviceToken);

    struct Registration {
        QString installationId;
        QString token; // hexToken of the device token
        QString bundleId;
        QString environment;

        static Registration make(const QString& installationId, QByteArrayView deviceToken,
                                 const QString& bundleId, const QString& environment);

        // The JSON object with its keys in field order. QJsonObject would sort them.
        QByteArray toJsonBytes() const;

        bool operator==(const Registration&) const = default;
    };

    struct Destination {
        QUuid agent;
        QString message; // the message id as sent, in lower case

        // From a notification's user information: "agentId" and "messageId" must both be
        // texts holding UUIDs; values of any other type give nothing.
        static std::optional<Destination> fromUserInfo(const QVariantMap& userInfo);

        bool operator==(const Destination&) const = default;
    };
};

size_t qHash(const NativePush::Destination& destination, size_t seed = 0) noexcept;

} // namespace VorlaCore
