#pragma once

#include "google/LoopbackRedirect.h"
#include "model/GoogleSignInClient.h"
#include "time/Clock.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QUrlQuery;

namespace VorlaShell {

// Google sign-in for an installed application (RFC 8252): the member signs in in the system
// browser, which brings the authorization code back to a listener on 127.0.0.1; the code is
// exchanged over HTTPS, with the PKCE verifier, for the ID token. Nothing is kept after a
// sign-in, so signing out only ends one that is under way.
class GoogleSignIn final : public QObject, public GoogleSignInClient {
    Q_OBJECT
public:
    // The client's failures, each in its own code. An answer of the token endpoint without an
    // ID token is no failure here: it finishes with a result that carries none.
    static constexpr int notConfiguredCode = -1; // no client ID
    static constexpr int listenFailedCode = -2;  // no loopback port
    static constexpr int browserFailedCode = -3; // the browser could not be opened
    static constexpr int redirectRejectedCode =
        -4; // the redirect's state is missing or wrong, or it has no code
    static_assert(cancelledCode == -5);
    static constexpr int authorizationErrorCode = -6; // Google answered an error but access_denied
    static constexpr int tokenTransportCode = -7;     // the token endpoint gave no HTTP answer
    static constexpr int tokenRefusedCode = -8;   // the token endpoint answered a non-2xx status
    static constexpr int tokenMalformedCode = -9; // not a JSON object, too large, mistyped token

    // How long a sign-in may wait for the member before it counts as cancelled.
    static constexpr std::chrono::minutes signInTimeout{5};
    // A token answer is a few kilobytes; anything near this is not one.
    static constexpr qint64 maxTokenAnswerBytes = 64 * 1024;
    static constexpr QStringView scope = u"openid email profile";
    // The information key of the desktop client's secret, which Google's token endpoint asks
    // of installed applications although it cannot be kept secret in one.
    static constexpr QStringView clientSecretKey = u"VorlaGoogleClientSecret";

    using UrlOpener = std::function<bool(const QUrl&)>;

    struct Settings {
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        std::optional<QString> clientSecret;
        UrlOpener openUrl;
        VorlaCore::Clock* clock = nullptr;
    };
    // Google's endpoints, the system browser, the system clock and the secret from the
    // information keys, when present and not empty.
    static Settings defaultSettings();

    explicit GoogleSignIn(Settings settings = defaultSettings(), QObject* parent = nullptr);
    ~GoogleSignIn() override;

    void configure(const QString& clientId, const QString& serverClientId) override;
    // The browser stands in for the window, which is not used. A sign-in under way is
    // cancelled first.
    void signIn(QWindow* window, Done done) override;
    // Cancels a sign-in under way.
    void signOut() override;

    bool isSigningIn() const { return m_pending != nullptr; }
    // The loopback port of the sign-in under way, 0 when none.
    quint16 redirectPort() const;

    // The PKCE S256 challenge of a verifier: base64url(SHA-256(verifier)), without padding.
    static QByteArray codeChallenge(const QByteArray& verifier);

private:
    struct Pending;

    void redirected(const QUrlQuery& query);
    void exchange(const QString& code);
    void exchanged(QNetworkReply* reply);
    void fail(int code);
    void finish(std::expected<Result, Error> outcome);
    void finishLater(std::expected<Result, Error> outcome);

    Settings m_settings;
    QString m_clientId;
    QString m_serverClientId;
    QNetworkAccessManager m_network;
    std::unique_ptr<Pending> m_pending;
    quint64 m_generation = 0;
};

} // namespace VorlaShell
