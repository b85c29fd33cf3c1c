/*
 * Presents the unsent voice clip of the session's current conversation to QML. setModel() finds
 * the session, and follow() moves the card's connections to whichever conversation the session now
 * has. The getters keep no copies: they read the conversation when asked, and one changed() signal
 * tells QML to read them again. The pointers are guarded, so a destroyed object reads as an empty
 * card.
 */
#include "UnsentVoiceCard.h"

#include "model/NotchModel.h"

#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include <QTimer>

namespace VorlaShell {

using RorUdad::LiveConversation;

UnsentVoiceCard::UnsentVoiceCard(QObject* parent) : QObject(parent) {}

QObject* UnsentVoiceCard::model() const
{
    return m_model.data();
}

void UnsentVoiceCard::setModel(QObject* model)
{
    // An object of another type casts to null and so clears the card.
    auto* typed = qobject_cast<NotchModel*>(model);
    if (typed == m_model)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_model = typed;
    m_session = m_model ? &m_model->session() : nullptr;
    if (m_session)
        connect(m_session, &RorUdad::StagingSession::conversationChanged, this,
                &UnsentVoiceCard::follow);
    follow();
    emit modelChanged();
}

void UnsentVoiceCard::follow()
{
    // Only the previous conversation's connections are cut; the one to the session must survive to
    // report the next change.
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_conversation = m_session ? m_session->conversation() : nullptr;
    if (LiveConversation* c = m_conversation) {
        m_watches << connect(c, &LiveConversation::voiceChanged, this, &UnsentVoiceCard::changed)
                  << connect(c, &LiveConversation::uploadingChanged, this,
                             &UnsentVoiceCard::changed)
                  << connect(c, &LiveConversation::connectionChanged, this,
                             &UnsentVoiceCard::changed)
                  << connect(c, &LiveConversation::errorChanged, this, &UnsentVoiceCard::changed);
    }
    // Emitted even without a conversation, so the card empties itself.
    emit changed();
}

LiveConversation* UnsentVoiceCard::conversation() const
{
    return m_conversation.data();
}

bool UnsentVoiceCard::shown() const
{
    const LiveConversation* c = conversation();
    return c && c->voice().has_value();
}

QString UnsentVoiceCard::clipId() const
{
    return shown() ? conversation()->voice()->id().toString(QUuid::WithoutBraces) : QString();
}

double UnsentVoiceCard::seconds() const
{
    return shown() ? conversation()->voice()->seconds() : 0;
}

QString UnsentVoiceCard::error() const
{
    const LiveConversation* c = conversation();
    // Not tied to shown(): an error is given even when no clip waits.
    return c ? c->error().value_or(QString()) : QString();
}

UnsentVoiceControls UnsentVoiceCard::controls() const
{
    const LiveConversation* c = conversation();
    if (!c)
        return UnsentVoiceControls::decide(false, LiveConversation::Connection::Stopped, false);
    return UnsentVoiceControls::decide(c->uploading(), c->connection());
}

QByteArray UnsentVoiceCard::clipData() const
{
    return shown() ? conversation()->voice()->data() : QByteArray();
}

void UnsentVoiceCard::discard()
{
    // The rule is checked again here, as a call need not come through an enabled button.
    if (LiveConversation* c = conversation(); c && discardEnabled())
        c->discardVoice();
}

void UnsentVoiceCard::retry()
{
    if (!retryEnabled())
        return;
    // The conversation is fixed now, so a switch before the next turn does not redirect the clip.
    // If it or the card is destroyed first, nothing is sent.
    QTimer::singleShot(0, this, [conversation = QPointer<LiveConversation>(conversation())] {
        if (conversation)
            conversation->send(true);
    });
}

} // namespace VorlaShell
