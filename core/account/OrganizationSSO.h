#pragma once

#include "account/AccountAPI.h"
#include "api/APIClient.h"
#include "api/APIPath.h"
#include "api/SsoProblems.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace VorlaCore {

// Company single sign-on: whether a work address signs in through its company's identity
// provider, where that sign-in starts, which sign-on the session is tied to, and whether a
// page the sign-in window is about to show ends the sign-in. The window is the caller's.
struct OrganizationSSO final {
    OrganizationSSO() = delete;

    static const APIPath discoverPath;
    static const APIPath currentPath;
    static const APIPath startPath;
    static inline const QString callbackPathPrefix = QStringLiteral("/api/auth/sso/callback/");
    static inline const QString& organizationSSORequiredProblem = organizationSsoRequiredProblem;

    // The company's provider for an address; none (missing or null) without company sign-on.
    struct Discovery {
        std::optional<QString> providerId;

        static Decoded<Discovery> fromJson(const QJsonObject& object);
        bool operator==(const Discovery&) const = default;
    };

    // Where the company sign-in starts. An empty or unparsable address does not decode.
    struct Redirect {
        QUrl url;

        static Decoded<Redirect> fromJson(const QJsonObject& object);
        bool operator==(const Redirect&) const = default;
    };

    // The address and provider of the current session's company sign-on.
    struct Current {
        QString email;
        std::optional<QString> providerId;

        static Decoded<Current> fromJson(const QJsonObject& object);
        bool operator==(const Current&) const = default;
    };

    enum class Outcome { SignedIn, Failed, LinkRequired };

    template <typename T>
    using ResultCallback = AccountAPI::ResultCallback<T>;

    // Addresses are sent as given; the sign-in model lower-cases them first.
    [[nodiscard]] static RequestHandle discoverSSO(APIClient& client, const QString& email,
                                                   ResultCallback<Discovery> done);
    // Answers only an https address: any other scheme is refused as an invalid response, so
    // the sign-in window is never pointed at plain http or a custom scheme.
    [[nodiscard]] static RequestHandle startSSO(APIClient& client, const QString& providerId,
                                                const QString& email, ResultCallback<QUrl> done);
    // A body of JSON null: the session has no company sign-on.
    [[nodiscard]] static RequestHandle currentSSO(APIClient& client,
                                                  ResultCallback<std::optional<Current>> done);

    // How a page the sign-in window is about to show ends the sign-in, judged against the
    // service origin; none while the sign-in is still under way (elsewhere, or in the
    // service's own callback).
    static std::optional<Outcome> ssoOutcome(const QUrl& returnURL, const QUrl& origin);
};

} // namespace VorlaCore
