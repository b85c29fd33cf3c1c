/*
 * Sends the member's draft and voice clip over the conversation's socket, one message at a time:
 * m_uploading and m_pending turn further sends away. A clip without media is uploaded first, and
 * the upload's callback goes on to sendFrame; otherwise sendFrame runs at once. It moves the draft
 * and clip into the pending members and hands the frame to the socket. A failed write or a missed
 * acknowledgement ends in restore, which puts them back and keeps the request in m_retry for an
 * unchanged resend.
 */
#include "conversation/LiveConversation.h"

#include "text/StrictText.h"
#include "webchat/WebChatCalls.h"

#include <QUuid>

namespace RorUdad {

using VorlaCore::APIError;
using VorlaCore::ChatMessage;
using VorlaCore::SendMessage;

namespace {

bool isSignedOut(const VorlaCore::ServiceError& error)
{
    const auto* apiError = std::get_if<APIError>(&error);
    return apiError && apiError->kind() == APIError::Kind::SignedOut;
}

// Whole seconds in UTC, as the service writes creation times: 2026-01-05T09:04:03Z.
QString creationText(const QDateTime& now)
{
    // The conversion has to come first: the Z is quoted, literal text and would otherwise label a
    // local time as UTC.
    return now.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QList<ChatMessage::Conversation::Media> mediaOf(const std::optional<VoiceClip>& voice)
{
    if (voice && voice->media())
        return {*voice->media()};
    return {};
}

} // namespace

// A clip alone is enough, and a draft of nothing but white space is not. The limit is inclusive
// and applies to the untrimmed draft, so spaces at its ends count.
bool LiveConversation::canSend() const
{
    return m_connection == Connection::Connected && !m_pending && !m_uploading &&
           (!m_draft.trimmed().isEmpty() || m_voice) && m_draft.size() <= maxDraftLength;
}

void LiveConversation::attachVoice(VoiceClip clip)
{
    if (m_voice || m_pending || m_uploading)
        return;
    setVoice(std::move(clip));
    setError(std::nullopt);
    if (m_connection == Connection::Connected)
        return send(true);
    setError(reconnectToSendText);
    if (onSendFailure)
        onSendFailure();
}

void LiveConversation::send(bool voiceOnly)
{
    // A clip on its own does not go through canSend: a draft that is too long must not hold back a
    // message that leaves the draft out.
    if (voiceOnly) {
        if (m_connection != Connection::Connected || m_pending || m_uploading || !m_voice)
            return;
    } else if (!canSend()) {
        return;
    }
    // Fixed now: later edits of the draft do not change what goes out.
    const QString text = voiceOnly ? QString() : m_draft.trimmed();

    // A clip brought back by restore already has its media and is not uploaded again.
    if (m_voice && !m_voice->media()) {
        setUploading(true);
        const QUuid clipId = m_voice->id();
        m_upload = VorlaCore::WebChatCalls::uploadMedia(
            m_api, m_agent, m_voice->data(), VoiceClip::mimeType.toString(),
            VoiceClip::fileName.toString(),
            // The handle is a member: the callback never outlives the conversation.
            [this, clipId, voiceOnly, text](VorlaCore::ServiceResult<Media> result) {
                if (!result)
                    return failUpload(isSignedOut(result.error()));
                setUploading(false);
                m_upload = {};
                if (!m_voice || m_voice->id() != clipId)
                    return; // the recording was replaced meanwhile: its media is dropped
                VoiceClip uploaded = *m_voice;
                uploaded.setMedia(std::move(*result));
                setVoice(std::move(uploaded));
                sendFrame(voiceOnly, text);
            });
        return;
    }
    sendFrame(voiceOnly, text);
}

void LiveConversation::failUpload(bool signedOut)
{
    // Either callback may destroy the conversation, so members are touched afterwards only if it
    // still exists. The draft and clip stay as they are for another try.
    QPointer<LiveConversation> self(this);
    // The callback runs before the upload counts as ended, so the member never sees an
    // idle state between the failure and its sentence.
    if (signedOut) {
        if (onSessionExpired)
            onSessionExpired();
    } else {
        setError(uploadFailedText);
        if (onSendFailure)
            onSendFailure();
    }
    if (!self)
        return;
    setUploading(false);
    m_upload = {};
}

void LiveConversation::sendFrame(bool voiceOnly, const QString& text)
{
    if (m_connection != Connection::Connected || !m_socket) {
        setError(reconnectBeforeSendingText);
        if (onSendFailure)
            onSendFailure();
        return;
    }

    const QList<Media> media = mediaOf(m_voice);
    // An unchanged resend goes out under its old id: after "hello" fails, sending it again reuses
    // the request, while "hello!" gets a new one.
    SendMessage request =
        m_retry && m_retry->matches(text, std::nullopt, media, {})
            ? *m_retry
            : SendMessage(VorlaCore::uuidText(QUuid::createUuid()), text, std::nullopt, media, {});
    const QString id = request.id();

    ChatMessage optimistic;
    optimistic.id = id;
    optimistic.direction = QStringLiteral("in");
    optimistic.text = text;
    optimistic.createdAt = creationText(m_clock.now());
    optimistic.conversation = ChatMessage::Conversation{
        .parts = std::nullopt,
        .reactions = std::nullopt,
        .sourceId = id,
        .channel = QStringLiteral("webchat"),
        .revision = 0,
        .deleted = false,
        .media = media,
        .replyTo = std::nullopt,
    };

    // Taken before the request is moved from on the next line.
    const QString frame = QString::fromUtf8(request.frame());
    setPendingRequest(std::move(request));
    setPendingVoice(m_voice);
    setPending(std::move(optimistic));
    if (!voiceOnly)
        setDraft(QString());
    setVoice(std::nullopt);
    setRetry(std::nullopt);
    setError(std::nullopt);
    setAwaitingReply(true);

    QPointer<LiveConversation> self(this);
    m_socket->send(frame, [self, id](std::expected<void, SocketError> sent) {
        if (!self || !self->m_pending || self->m_pending->id != id)
            return; // settled or restored meanwhile
        if (!sent)
            return self->restore(sendFailedText);
        // A written frame is not yet an acknowledged one, so the deadline starts here.
        self->armAcknowledgement(id);
    });
}

void LiveConversation::armAcknowledgement(const QString& id)
{
    m_acknowledgement.cancel();
    // The handle is a member: the deadline never outlives the conversation.
    m_acknowledgement = m_clock.schedule(acknowledgementTimeout, [this, id] {
        if (!m_pending || m_pending->id != id)
            return;
        restore(deliveryUnconfirmedText);
    });
}

void LiveConversation::restore(const QString& text)
{
    if (!m_pendingRequest)
        return;
    const SendMessage request = *m_pendingRequest;
    setRetry(request);

    // With "one" sent and "two" typed since, the draft becomes "one", a blank line, "two", which
    // no longer matches m_retry. A voice-only message has no text and leaves the draft alone.
    if (!request.text().isEmpty())
        setDraft(m_draft.isEmpty() ? request.text()
                                   : request.text() + QStringLiteral("\n\n") + m_draft);
    if (!m_voice)
        setVoice(m_pendingVoice);

    setPending(std::nullopt);
    setPendingRequest(std::nullopt);
    setPendingVoice(std::nullopt);
    m_acknowledgement.cancel();
    setError(text);
    setAwaitingReply(false);
    if (onSendFailure)
        onSendFailure();
}

void LiveConversation::discardVoice()
{
    if (m_uploading)
        return;
    setVoice(std::nullopt);
    // The kept request may carry this clip's media, so it goes too.
    setRetry(std::nullopt);
    setError(std::nullopt);
}

} // namespace RorUdad
