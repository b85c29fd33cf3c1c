// The operations that follow the chat session and its replies; sign-in and sign-out are the
// sign-in session's, which the model forwards to.

#include "model/NotchModel.h"

#include "config/Settings.h"
#include "conversation/LiveConversation.h"

namespace VorlaShell {

using RorUdad::LiveConversation;
using RorUdad::StagingSession;
using State = StagingSession::State;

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
        recorder().discardRecording();
        m_signIn->sessionEnded();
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
    m_signIn->loadWebChat(std::move(done));
}

void NotchModel::handleReplyReady(LiveConversation* conversation,
                                  const VorlaCore::ChatMessage& reply)
{
    if (!conversation || m_session->conversation() != conversation)
        return;
    if (m_presentation != Presentation::Chat && m_presentation != Presentation::Window)
        m_replies->replyArrived();
    // Whatever the panel shows; the notifier decides whether anything appears.
    notifications().postReply(conversation->agent().id, reply);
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
    m_signIn->webSessionReceived(cookies);
}

void NotchModel::webSessionExpired()
{
    m_signIn->webSessionExpired();
}

void NotchModel::signInWithGoogle(Done done)
{
    m_signIn->signInWithGoogle(std::move(done));
}

void NotchModel::signOut(Done done)
{
    recorder().discardRecording();
    m_signIn->signOut(std::move(done));
}

} // namespace VorlaShell
