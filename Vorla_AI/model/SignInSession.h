#pragma once

#include "model/CookieVault.h"
#include "model/GoogleSignInClient.h"

#include "time/Clock.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QStringView>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace VorlaCore {
class CookieStorage;
}

namespace RorUdad {
class StagingSession;
}

namespace VorlaShell {

class SignInPage;
class WebChat;

// The member's session as the shell keeps it: the saved cookies, the sessions the web pages
// hand over, the native Google sign-in, sign-out, and the guard that stops a web chat whose
// session keeps ending from being reopened for ever. What the panel shows in answer it asks of
// the panel model through `Panel`.
class SignInSession final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    // A web session that ends again this soon after a reopen that connected is not reopened.
    static constexpr VorlaCore::Clock::Duration webReopenGuardDuration = std::chrono::seconds(30);
    // The information keys of the Google sign-in client's two IDs.
    static constexpr QStringView googleClientIdKey = u"VorlaGoogleClientID";
    static constexpr QStringView googleServerClientIdKey = u"VorlaGoogleServerClientID";

    // What a sign-in asks of the panel; every callback is required.
    struct Panel {
        // The window a Google sign-in presents from; null starts none.
        std::function<QWindow*()> signInWindow;
        // Brings the sign-in's window to the front with the keys.
        std::function<void(QWindow* window)> bringToFront;
        // A Google sign-in starts: the error line clears and the panel makes way for it.
        std::function<void()> signInStarted;
        std::function<void(const QString& text)> showError;
        std::function<void()> openChat;
    };

    // The session, the clock, the web chat and the sign-in page must outlive this. Restores the
    // saved cookies into the session's client at once, and from then on saves every change of
    // them; when that leaves the member signed in, the web chat loads on the next turn.
    SignInSession(RorUdad::StagingSession& session, VorlaCore::Clock& clock, QJsonObject info,
                  WebChat& webChat, SignInPage& webSignIn, std::unique_ptr<CookieVault> vault,
                  std::unique_ptr<GoogleSignInClient> google, Panel panel,
                  QObject* parent = nullptr);

    bool signingIn() const { return m_signingIn; }
    // Any cookie of any kind in the client counts as signed in.
    bool isSignedIn() const;
    // The client's cookies that pass the session-cookie rule, in the storage's order.
    QList<QNetworkCookie> sessionCookies() const;

    void loadWebChat(Done done = {});
    // Puts a web page's session cookies in place of the service's old ones and reopens.
    void webSessionReceived(const QList<QNetworkCookie>& cookies);
    void webSessionExpired();
    void signInWithGoogle(Done done = {});
    void signOut(Done done = {});
    // The session signed out or went into recovery: the web chat goes and the guard is lifted.
    void sessionEnded();

signals:
    void signingInChanged();

private:
    VorlaCore::CookieStorage* cookieStorage() const;
    void startGoogleSignIn(QWindow* window, const QString& clientId, const QString& serverClientId,
                           Done done);
    void googleSignInFinished(
        std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error> result, Done done);
    void endGoogleSignIn(Done done);
    void setSigningIn(bool signingIn);

    RorUdad::StagingSession& m_session;
    VorlaCore::Clock& m_clock;
    const QJsonObject m_info;
    WebChat& m_webChat;
    std::unique_ptr<CookieVault> m_vault;
    std::unique_ptr<GoogleSignInClient> m_google;
    const Panel m_panel;
    bool m_signingIn = false;
    // When the last reopen for an ended web session connected; and whether the chat shows its
    // load failure instead of reopening, until the member retries.
    std::optional<VorlaCore::Clock::Duration> m_webReopenConnected;
    bool m_webReopenGuarded = false;
};

} // namespace VorlaShell
