#include "model/SignInSession.h"

#include "model/Assign.h"
#include "model/SignInPage.h"
#include "model/WebChat.h"

#include "api/APIClient.h"
#include "api/APIError.h"
#include "api/CookieStorage.h"
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace VorlaShell {

using State = RorUdad::StagingSession::State;

namespace {

void finish(const SignInSession::Done& done)
{
    if (done)
        done();
}

std::optional<QString> infoString(const QJsonObject& info, QStringView key)
{
    const QJsonValue value = info.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

SignInSession::SignInSession(RorUdad::StagingSession& session, VorlaCore::Clock& clock,
                             QJsonObject info, WebChat& webChat, SignInPage& webSignIn,
                             std::unique_ptr<CookieVault> vault,
                             std::unique_ptr<GoogleSignInClient> google, Panel panel,
                             QObject* parent)
    : QObject(parent), m_session(session), m_clock(clock), m_info(std::move(info)),
      m_webChat(webChat), m_vault(std::move(vault)), m_google(std::move(google)),
      m_panel(std::move(panel))
{
    Q_ASSERT(m_vault && m_google && m_panel.signInWindow && m_panel.bringToFront &&
             m_panel.signInStarted && m_panel.showError && m_panel.openChat);

    // The saved session first, before any request; from then on every change of the client's
    // session cookies reaches the vault.
    m_vault->restore(cookieStorage());
    connect(&m_session.api(), &VorlaCore::APIClient::sessionDidChange, this,
            [this] { m_vault->save(cookieStorage()); });

    if (isSignedIn())
        QTimer::singleShot(0, this, [this] { loadWebChat(); });

    const QPointer<SignInSession> self(this);
    webSignIn.onSession = [self](const QList<QNetworkCookie>& cookies) {
        if (self)
            self->webSessionReceived(cookies);
    };
    webSignIn.onGoogle = [self] {
        if (!self)
            return;
        QTimer::singleShot(0, self, [self] { self->signInWithGoogle(); });
    };
    m_webChat.onSessionExpired = [self] {
        if (self)
            self->webSessionExpired();
    };
}

void SignInSession::setSigningIn(bool signingIn)
{
    if (assign(m_signingIn, signingIn))
        emit signingInChanged();
}

VorlaCore::CookieStorage* SignInSession::cookieStorage() const
{
    return m_session.api().cookieStorage();
}

bool SignInSession::isSignedIn() const
{
    const VorlaCore::CookieStorage* storage = cookieStorage();
    return storage && !storage->cookies().isEmpty();
}

QList<QNetworkCookie> SignInSession::sessionCookies() const
{
    QList<QNetworkCookie> result;
    const VorlaCore::CookieStorage* storage = cookieStorage();
    if (!storage)
        return result;
    const QString& host = m_session.api().endpoint().host();
    for (const QNetworkCookie& cookie : storage->cookies()) {
        if (WebChat::isSessionCookie(cookie, host))
            result.append(cookie);
    }
    return result;
}

void SignInSession::loadWebChat(Done done)
{
    m_webChat.load(m_session.api(), std::move(done));
}

void SignInSession::sessionEnded()
{
    m_webChat.unload();
    m_webReopenGuarded = false;
}

void SignInSession::webSessionReceived(const QList<QNetworkCookie>& cookies)
{
    VorlaCore::CookieStorage* storage = cookieStorage();
    const QString& host = m_session.api().endpoint().host();
    // Only the service's session is replaced; every other cookie stays.
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& cookie : storage->cookies()) {
        if (!WebChat::isSessionCookie(cookie, host))
            kept.append(cookie);
    }
    for (const QNetworkCookie& cookie : cookies) {
        kept.removeIf(
            [&cookie](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
        kept.append(cookie);
    }
    storage->setCookies(kept);
    m_vault->save(storage);
    m_webChat.unload();
    m_webReopenGuarded = false;
    // The web chat loads again once the session connects.
    m_session.open([self = QPointer(this)] {
        if (self)
            self->m_panel.openChat();
    });
}

void SignInSession::webSessionExpired()
{
    if (m_session.state() != State::Connected)
        return;
    // A page that keeps going back to "/login" would otherwise be reopened for ever: soon
    // after a reopen that connected, keep the view and offer a retry, which arms one more.
    if (m_webReopenConnected &&
        m_clock.elapsed() - *m_webReopenConnected < webReopenGuardDuration) {
        m_webReopenConnected.reset();
        m_webReopenGuarded = true;
        m_webChat.showLoadFailure([self = QPointer(this)] {
            if (self)
                self->m_webReopenGuarded = false;
        });
        return;
    }
    if (m_webReopenGuarded)
        return;
    m_webChat.unload();
    m_session.open([self = QPointer(this)] {
        if (self && self->m_session.state() == State::Connected)
            self->m_webReopenConnected = self->m_clock.elapsed();
    });
}

void SignInSession::signInWithGoogle(Done done)
{
    if (m_signingIn)
        return finish(done);
    QWindow* window = m_panel.signInWindow();
    if (!window)
        return finish(done);
    const std::optional<QString> clientId = infoString(m_info, googleClientIdKey);
    const std::optional<QString> serverClientId = infoString(m_info, googleServerClientIdKey);
    if (!clientId || !serverClientId)
        return finish(done);

    setSigningIn(true);
    m_panel.signInStarted();
    startGoogleSignIn(window, *clientId, *serverClientId, std::move(done));
}

void SignInSession::startGoogleSignIn(QWindow* window, const QString& clientId,
                                      const QString& serverClientId, Done done)
{
    m_google->configure(clientId, serverClientId);
    // Bring the program to the front so the sign-in does not open behind another window.
    m_panel.bringToFront(window);
    m_google->signIn(window, [self = QPointer(this), done = std::move(done)](auto result) {
        if (!self)
            return finish(done);
        self->googleSignInFinished(std::move(result), std::move(done));
    });
}

void SignInSession::googleSignInFinished(
    std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error> result, Done done)
{
    if (result && result->idToken) {
        m_session.signInWithGoogle(*result->idToken,
                                   [self = QPointer(this), done = std::move(done)] {
                                       if (!self)
                                           return finish(done);
                                       self->m_panel.openChat();
                                       self->endGoogleSignIn(std::move(done));
                                   });
        return;
    }
    m_panel.openChat();
    // A result without an ID token is the service client's invalid response, whose code is
    // its case's position.
    const int code =
        result ? int(VorlaCore::APIError::invalidResponse().kind()) : result.error().code;
    if (code != GoogleSignInClient::cancelledCode)
        m_panel.showError(
            QStringLiteral("Google sign-in could not complete (%1). Please try again.").arg(code));
    endGoogleSignIn(std::move(done));
}

void SignInSession::endGoogleSignIn(Done done)
{
    setSigningIn(false);
    m_google->signOut();
    finish(done);
}

void SignInSession::signOut(Done done)
{
    m_session.signOut([self = QPointer(this), done = std::move(done)] {
        // A failed sign-out keeps the Google client signed in with the session.
        if (self && self->m_session.state() == State::SignedOut)
            self->m_google->signOut();
        finish(done);
    });
}

} // namespace VorlaShell
