#pragma once

#include "api/APIPath.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// The assistant's request to connect an app account. Status texts are kept as sent.
struct AppConnectionRequest {
    QString id;
    QString app;
    QString status;
    QString authorizationState;
    QString expiresAt; // as the service sent it
    QString url;
    std::optional<QString> connectionId;
    std::optional<QString> reason;
    std::optional<QString> mode;

    static Decoded<AppConnectionRequest> fromJson(const QJsonObject& object);
    bool operator==(const AppConnectionRequest&) const = default;
};

// The answer to starting an authorization.
struct AppAuthorization {
    AppConnectionRequest request;
    std::optional<QString> authorizationUrl;

    static Decoded<AppAuthorization> fromJson(const QJsonObject& object);
    bool operator==(const AppAuthorization&) const = default;
};

// The form in which the member enters an app's credentials.
struct AppCredentialForm {
    struct Descriptor {
        struct Field {
            QString name; // the key in a submission
            QString label;
            bool required = false;
            bool secret = false;

            static Decoded<Field> fromJson(const QJsonObject& object);
            bool operator==(const Field&) const = default;
        };

        QString revision; // of the field schema; text, unlike the form's own revision
        QList<Field> fields;

        static Decoded<Descriptor> fromJson(const QJsonObject& object);
        bool operator==(const Descriptor&) const = default;
    };

    std::optional<Descriptor> descriptor;
    std::optional<qint64> revision;

    static Decoded<AppCredentialForm> fromJson(const QJsonObject& object);
    bool operator==(const AppCredentialForm&) const = default;
};

// "/api/v1/agents/<agent>/app-connections".
APIPath appConnectionsPath(const QUuid& agent);

} // namespace VorlaCore
