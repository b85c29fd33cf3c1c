// The operations that follow the chat session and its replies, take in sessions from the web
// pages and from Google, and sign out.

#include "model/NotchModel.h"

#include "api/APIClient.h"
#include "api/APIError.h"
#include "api/CookieStorage.h"
#include "config/Info.h"
#include "config/Settings.h"
#include "conversation/LiveConversation.h"

#include <QJsonValue>
#include <QTimer>
#include <QWindow>

namespace VorlaShell {

using RorUdad::LiveConversation;
using RorUdad::StagingSession;
using State = StagingSession::State;

namespace {

void finish(const NotchModel::Done& done)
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

void NotchModel::sessionChanged()
{
    markRead();
    switch (m_session->state()) {
    case State::Opening:
        return;
    case State::Connected: {
        LiveConversation* conversation = m_session->conversation();
        if (!conversation)
            return;
        loadWebChat();
        notifications().requestAuthorization();
        // Installed on every connect: each connect may bring a new conversation.
        installConversationCallbacks(conversation);
        return;
    }
    case State::SignedOut:
    case State::Recovery:
        setHoldingShortcut(false);
        m_replyDismissal.cancel();
        recorder().discardRecording();
        webChat().unload();
        m_webReopenGuarded = false;
        // The panel shows the sign-in or recovery state instead of the recording view.
        if (m_presentation == Presentation::Listening)
            openChat();
        return;
    }
}

void NotchModel::installConversationCallbacks(LiveConversation* conversation)
{
    const QPointer<NotchModel> model(this);
    const QPointer<LiveConversation> owner(conversation);
    conversation->onReplyReady = [model, owner](const VorlaCore::ChatMessage& reply) {
        if (model && owner)
            model->handleReplyReady(owner, reply);
    };
    conversation->onSendFailure = [model, owner] {
        if (model && owner)
            model->sendFailed(owner);
    };
}

void NotchModel::loadWebChat(Done done)
{
    webChat().load(m_session->api(), std::move(done));
}

void NotchModel::handleReplyReady(LiveConversation* conversation,
                                  const VorlaCore::ChatMessage& reply)
{
    if (!conversation || m_session->conversation() != conversation)
        return;
    if (m_presentation != Presentation::Chat && m_presentation != Presentation::Window) {
        setUnreadMessages(m_unreadMessages + 1);
        // The cue ends 5 s after the last reply.
        startReplyCue();
    }
    // Whatever the panel shows; the notifier decides whether anything appears.
    notifications().postReply(conversation->agent().id, reply);
}

void NotchModel::startReplyCue()
{
    setReplyCueStarted(m_clock.now());
    // Replacing the handle cancels the previous cue's end.
    m_replyDismissal = m_clock.schedule(replyCueDuration, [model = QPointer(this)] {
        if (model)
            model->setReplyCueStarted(std::nullopt);
    });
}

void NotchModel::stageUpdate(const QString& version)
{
    if (m_pendingUpdate)
        return;
    setPendingUpdate(version);
    // With unread replies the cue is theirs: it starts again, and only their cue's end or
    // markRead ends it.
    if (m_unreadMessages == 0)
        startReplyCue();
    else
        setReplyCueStarted(m_clock.now());
}

void NotchModel::sendFailed(LiveConversation* conversation)
{
    if (!conversation || m_session->conversation() != conversation ||
        m_session->state() != State::Connected ||
        conversation->connection() == LiveConversation::Connection::Stopped)
        return;
    // The member sees the restored message or recording and its error.
    openChat();
    askComposerFocus();
}

void NotchModel::notificationOpened(const QUuid& agentId)
{
    const LiveConversation* conversation = m_session->conversation();
    if (!conversation || conversation->agent().id != agentId)
        return;
    openChat();
    askComposerFocus();
}

void NotchModel::webSessionReceived(const QList<QNetworkCookie>& cookies)
{
    VorlaCore::CookieStorage* storage = cookieStorage();
    const QString& host = m_session->api().endpoint().host();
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
    m_children.vault->save(storage);
    webChat().unload();
    m_webReopenGuarded = false;
    // The web chat loads again once the session connects.
    m_session->open([model = QPointer(this)] {
        if (model)
            model->openChat();
    });
}

void NotchModel::webSessionExpired()
{
    if (m_session->state() != State::Connected)
        return;
    // A page that keeps going back to "/login" would otherwise be reopened for ever: soon
    // after a reopen that connected, keep the view and offer a retry, which arms one more.
    if (m_webReopenConnected &&
        m_clock.elapsed() - *m_webReopenConnected < webReopenGuardDuration) {
        m_webReopenConnected.reset();
        m_webReopenGuarded = true;
        webChat().showLoadFailure([model = QPointer(this)] {
            if (model)
                model->m_webReopenGuarded = false;
        });
        return;
    }
    if (m_webReopenGuarded)
        return;
    webChat().unload();
    m_session->open([model = QPointer(this)] {
        if (model && model->m_session->state() == State::Connected)
            model->m_webReopenConnected = model->m_clock.elapsed();
    });
}

void NotchModel::signInWithGoogle(Done done)
{
    if (m_signingIn || !m_panelRequests)
        return finish(done);
    QWindow* window = m_panelRequests->signInWindow();
    if (!window)
        return finish(done);
    const std::optional<QString> clientId = infoString(m_info, googleClientIdKey);
    const std::optional<QString> serverClientId = infoString(m_info, googleServerClientIdKey);
    if (!clientId || !serverClientId)
        return finish(done);

    setSigningIn(true);
    setError(std::nullopt);
    if (m_presentation != Presentation::Window)
        ask(Presentation::Resting);
    startGoogleSignIn(window, *clientId, *serverClientId, std::move(done));
}

void NotchModel::startGoogleSignIn(QWindow* window, const QString& clientId,
                                   const QString& serverClientId, Done done)
{
    GoogleSignInClient& google = *m_children.google;
    google.configure(clientId, serverClientId);
    // Bring the program to the front so the sign-in does not open behind another window.
    window->raise();
    window->requestActivate();
    google.signIn(window, [model = QPointer(this), done = std::move(done)](auto result) {
        if (!model)
            return finish(done);
        model->googleSignInFinished(std::move(result), std::move(done));
    });
}

void NotchModel::googleSignInFinished(
    std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error> result, Done done)
{
    if (result && result->idToken) {
        m_session->signInWithGoogle(*result->idToken,
                                    [model = QPointer(this), done = std::move(done)] {
                                        if (!model)
                                            return finish(done);
                                        model->openChat();
                                        model->endGoogleSignIn(std::move(done));
                                    });
        return;
    }
    openChat();
    // A result without an ID token is the service client's invalid response, whose code is
    // its case's position.
    const int code =
        result ? int(VorlaCore::APIError::invalidResponse().kind()) : result.error().code;
    if (code != GoogleSignInClient::cancelledCode)
        setError(
            QStringLiteral("Google sign-in could not complete (%1). Please try again.").arg(code));
    endGoogleSignIn(std::move(done));
}

void NotchModel::endGoogleSignIn(Done done)
{
    setSigningIn(false);
    m_children.google->signOut();
    finish(done);
}

void NotchModel::signOut(Done done)
{
    recorder().discardRecording();
    m_session->signOut([model = QPointer(this), done = std::move(done)] {
        // A failed sign-out keeps the Google client signed in with the session.
        if (model && model->session().state() == State::SignedOut)
            model->m_children.google->signOut();
        finish(done);
    });
}

} // namespace VorlaShell
