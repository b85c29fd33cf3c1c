#include "conversation/LiveConversation.h"

#include "socket/ChatSocketFactory.h"

#include "webchat/WebChatCalls.h"

namespace RorUdad {

using VorlaCore::AgentActivitySnapshot;
using VorlaCore::ChatMessage;
using VorlaCore::SendMessage;

const QString LiveConversation::reconnectToSendText =
    QStringLiteral("Reconnect to send your recording. It is still here.");
const QString LiveConversation::uploadFailedText =
    QStringLiteral("Voice upload didn’t complete. Your recording is still here; try Send again.");
const QString LiveConversation::reconnectBeforeSendingText =
    QStringLiteral("Reconnect before sending. Your message is still here.");
const QString LiveConversation::sendFailedText =
    QStringLiteral("Message wasn’t confirmed. Your message is restored.");
const QString LiveConversation::deliveryUnconfirmedText = QStringLiteral(
    "Delivery wasn’t confirmed. Your message is restored; check chat before retrying.");
const QString LiveConversation::connectionLostRestoreText = QStringLiteral(
    "Delivery wasn’t confirmed. Your message is restored; reconnect before retrying.");
const QString LiveConversation::disconnectedText =
    QStringLiteral("Chat disconnected. Reconnecting…");
const QString LiveConversation::stoppedRestoreText =
    QStringLiteral("Your message wasn’t confirmed. Check the conversation before retrying.");
const QString LiveConversation::olderHistoryFailedText =
    QStringLiteral("Older messages couldn’t be loaded. Try again.");

LiveConversation::LiveConversation(VorlaCore::APIClient& api, VorlaCore::Agent agent,
                                   VorlaCore::Clock& clock, SocketFactory socketFactory,
                                   QObject* parent)
    : QObject(parent), m_api(api), m_agent(std::move(agent)), m_clock(clock),
      m_socketFactory(socketFactory ? std::move(socketFactory)
                                    : chatSocketFactory(api, m_agent, clock)),
      m_health(clock, healthTimeout)
{
}

// Handles and the health check go with their members: nothing is called back.
LiveConversation::~LiveConversation() = default;

VorlaCore::RequestHandle LiveConversation::mediaData(const Media& media,
                                                     VorlaCore::APIClient::BodyCallback done)
{
    return VorlaCore::WebChatCalls::downloadMedia(m_api, m_agent, media.id, std::move(done));
}

// --- Setters ---

void LiveConversation::setConnection(Connection value)
{
    if (m_connection == value)
        return;
    m_connection = value;
    emit connectionChanged();
    updateCanSend();
}

void LiveConversation::setMessages(QList<ChatMessage> value)
{
    if (m_messages == value)
        return;
    m_messages = std::move(value);
    emit messagesChanged();
}

void LiveConversation::setDraft(const QString& draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    emit draftChanged();
    updateCanSend();
}

void LiveConversation::setUploading(bool value)
{
    if (m_uploading == value)
        return;
    m_uploading = value;
    emit uploadingChanged();
    updateCanSend();
}

void LiveConversation::setPending(std::optional<ChatMessage> value)
{
    if (m_pending == value)
        return;
    m_pending = std::move(value);
    emit pendingChanged();
    updateCanSend();
}

void LiveConversation::setError(std::optional<QString> value)
{
    if (m_error == value)
        return;
    m_error = std::move(value);
    emit errorChanged();
}

void LiveConversation::setNextCursor(std::optional<QString> value)
{
    if (m_nextCursor == value)
        return;
    m_nextCursor = std::move(value);
    emit nextCursorChanged();
}

void LiveConversation::setLoadingOlder(bool value)
{
    if (m_loadingOlder == value)
        return;
    m_loadingOlder = value;
    emit loadingOlderChanged();
}

void LiveConversation::setActivityExpiresAt(double value)
{
    if (m_activityExpiresAt == value)
        return;
    m_activityExpiresAt = value;
    emit activityExpiresAtChanged();
}

void LiveConversation::setHistoryLoaded(bool value)
{
    if (m_historyLoaded == value)
        return;
    m_historyLoaded = value;
    emit historyLoadedChanged();
}

void LiveConversation::setAwaitingReply(bool value)
{
    if (m_awaitingReply == value)
        return;
    m_awaitingReply = value;
    emit awaitingReplyChanged();
}

void LiveConversation::setReplyCandidate(std::optional<ChatMessage> value)
{
    if (m_replyCandidate == value)
        return;
    m_replyCandidate = std::move(value);
    emit replyCandidateChanged();
}

void LiveConversation::setVoice(std::optional<VoiceClip> value)
{
    m_voice = std::move(value);
    emit voiceChanged();
    updateCanSend();
}

void LiveConversation::setActivity(std::optional<AgentActivitySnapshot> value)
{
    m_activity = std::move(value);
    emit activityChanged();
}

void LiveConversation::setPendingRequest(std::optional<SendMessage> value)
{
    m_pendingRequest = std::move(value);
    emit pendingRequestChanged();
}

void LiveConversation::setPendingVoice(std::optional<VoiceClip> value)
{
    m_pendingVoice = std::move(value);
    emit pendingVoiceChanged();
}

void LiveConversation::setRetry(std::optional<SendMessage> value)
{
    m_retry = std::move(value);
    emit retryChanged();
}

void LiveConversation::updateCanSend()
{
    const bool value = canSend();
    if (m_canSend == value)
        return;
    m_canSend = value;
    emit canSendChanged();
}

} // namespace RorUdad
