#pragma once

#include "api/APIPath.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// The service's view of an agent's outside messaging channels. Decode only: texts, times
// included, stay exactly as received, and a present optional of the wrong type fails.

struct TelegramConnection {
    struct Bot {
        QString displayName;
        std::optional<QString> username;

        static Decoded<Bot> fromJson(const QJsonObject& object);
        bool operator==(const Bot&) const = default;
    };
    struct Account {
        QString id;

        static Decoded<Account> fromJson(const QJsonObject& object);
        bool operator==(const Account&) const = default;
    };
    struct Pairing {
        QString id;
        QString expiresAt;
        qint64 revision = 0;

        static Decoded<Pairing> fromJson(const QJsonObject& object);
        bool operator==(const Pairing&) const = default;
    };

    QString state;
    std::optional<Bot> bot;
    std::optional<Account> account;
    std::optional<Pairing> pairing;
    std::optional<QString> deepLink;
    std::optional<QString> failure;

    static Decoded<TelegramConnection> fromJson(const QJsonObject& object);
    bool operator==(const TelegramConnection&) const = default;
};

struct OwnerPairing {
    struct Attempt {
        QString id;
        QString state;
        QString expiresAt;

        static Decoded<Attempt> fromJson(const QJsonObject& object);
        bool operator==(const Attempt&) const = default;
    };

    std::optional<bool> paired;
    std::optional<Attempt> attempt;
    std::optional<QString> id;
    std::optional<QString> token;
    std::optional<QString> expiresAt;

    static Decoded<OwnerPairing> fromJson(const QJsonObject& object);
    bool operator==(const OwnerPairing&) const = default;
};

struct WhatsAppConnection {
    struct Pairing {
        QString id;
        QString state;
        QString expiresAt;
        std::optional<QString> deepLink;

        static Decoded<Pairing> fromJson(const QJsonObject& object);
        bool operator==(const Pairing&) const = default;
    };
    // The identity is linked in another workspace.
    struct LinkedElsewhere {
        QString organizationName;

        static Decoded<LinkedElsewhere> fromJson(const QJsonObject& object);
        bool operator==(const LinkedElsewhere&) const = default;
    };

    bool available = false;
    bool paired = false;
    std::optional<QString> maskedIdentity;
    std::optional<QString> chatUrl;
    std::optional<Pairing> pairing;
    std::optional<LinkedElsewhere> linkedElsewhere;

    static Decoded<WhatsAppConnection> fromJson(const QJsonObject& object);
    bool operator==(const WhatsAppConnection&) const = default;
};

// Slack's public web host, of the authorization and app-redirect addresses.
inline const QString slackWebHost = QStringLiteral("slack.com");

struct SlackConnection {
    struct Status {
        QString state; // "owner-verified", "disconnected", ...
        std::optional<bool> managed;
        std::optional<QString> setup; // "attention", ...
        std::optional<QString> channelAccountId;
        std::optional<QString> applicationId;
        std::optional<QString> workspaceId;
        std::optional<QString> botName;
        std::optional<QString> ownerName;
        std::optional<QString> workspaceName;

        static Decoded<Status> fromJson(const QJsonObject& object);
        bool operator==(const Status&) const = default;
    };

    bool available = false;
    Status connection;
    std::optional<QString> authorizeUrl; // unchecked; see validatedSlackAuthorizeURL()

    bool isOwnerVerified() const;
    // Disconnected with a setup that asks for the member.
    bool needsAttention() const;
    // `authorizeUrl` when it is https on Slack's host at "/oauth/v2/authorize", without user
    // information or fragment; its query passes unchanged.
    std::optional<QUrl> validatedSlackAuthorizeURL() const;
    // Slack's app-redirect page for the installation's app and workspace.
    std::optional<QUrl> slackAppRedirectURL() const;

    static Decoded<SlackConnection> fromJson(const QJsonObject& object);
    bool operator==(const SlackConnection&) const = default;
};

struct ChannelAccess {
    struct Policy {
        QString mode; // "block" or "allow"; other texts admit every channel
        QStringList blocked;
        QStringList allowed;

        static Decoded<Policy> fromJson(const QJsonObject& object);
        bool operator==(const Policy&) const = default;
    };
    struct Request {
        QString channel;
        QString status; // "pending", "declined", ...
        QString reason;
        std::optional<QString> answerReason;

        static Decoded<Request> fromJson(const QJsonObject& object);
        bool operator==(const Request&) const = default;
    };

    Policy policy;
    QList<Request> requests; // in the order received: the first for a channel counts

    // Nothing when the policy admits the channel; else "requested", "declined" or "off" by
    // the channel's first request.
    std::optional<QString> channelAccessState(const QString& channel) const;
    // The answer reason of the channel's first declined request.
    std::optional<QString> declinedReason(const QString& channel) const;

    static Decoded<ChannelAccess> fromJson(const QJsonObject& object);
    bool operator==(const ChannelAccess&) const = default;
};

// "/api/v1/agents/<agent>/channels".
APIPath channelsPath(const QUuid& agent);
// The channels path, "/", the channel and "/connection". Nothing for a channel that is not
// one plain segment (empty, ".", "..", or holding "/", "?", "#", "%", white space or
// control characters), which would otherwise steer the request elsewhere.
std::optional<APIPath> channelConnectionPath(const QUuid& agent, const QString& channel);
APIPath channelAccessPath(const QUuid& agent);
APIPath channelAccessRequestsPath(const QUuid& agent);

} // namespace VorlaCore
