#pragma once

#include "socket/ConversationSocket.h"
#include "voice/VoiceClip.h"

#include "api/APIClient.h"
#include "chat/ConnectionHealthCheck.h"
#include "time/Clock.h"
#include "wire/Agent.h"
#include "wire/AgentActivitySnapshot.h"
#include "wire/ChatEvent.h"
#include "wire/ChatHistory.h"
#include "wire/ChatMessage.h"
#include "wire/SendMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace RorUdad {

// The live conversation with one agent over the chat WebSocket: sends voice messages with
// acknowledgement and restore, receives events in order, catches up on history after every
// connect, reconnects with back-off, and hands finished replies to its owner.
//
// Everything runs on the main thread. Late results are recognised by the held recording's
// id, the pending message's id and the socket's identity; work in flight is owned by
// request and timer handles, so a conversation that is gone is never called back.
class LiveConversation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Connection connection READ connection NOTIFY connectionChanged)
    Q_PROPERTY(QList<VorlaCore::ChatMessage> messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<RorUdad::VoiceClip> voice READ voice NOTIFY voiceChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
    Q_PROPERTY(std::optional<VorlaCore::ChatMessage> pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> nextCursor READ nextCursor NOTIFY nextCursorChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged)
    Q_PROPERTY(double activityExpiresAt READ activityExpiresAt NOTIFY activityExpiresAtChanged)
    Q_PROPERTY(std::optional<VorlaCore::AgentActivitySnapshot> activity READ activity NOTIFY
                   activityChanged)
    Q_PROPERTY(bool historyLoaded READ historyLoaded NOTIFY historyLoadedChanged)
    Q_PROPERTY(bool awaitingReply READ awaitingReply NOTIFY awaitingReplyChanged)
    Q_PROPERTY(std::optional<VorlaCore::ChatMessage> replyCandidate READ replyCandidate NOTIFY
                   replyCandidateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)

public:
    enum class Connection { Connecting, Connected, Reconnecting, Stopped };
    Q_ENUM(Connection)

    using Media = VorlaCore::ChatMessage::Conversation::Media;

    static constexpr VorlaCore::Clock::Duration acknowledgementTimeout = std::chrono::seconds(20);
    static constexpr VorlaCore::Clock::Duration healthTimeout = std::chrono::seconds(3);
    static constexpr VorlaCore::Clock::Duration replyFirstCheck = std::chrono::milliseconds(750);
    static constexpr VorlaCore::Clock::Duration replyCheckInterval = std::chrono::seconds(1);
    static constexpr int maxDraftLength = 65'536; // UTF-16 code units
    static constexpr int goingAwayCloseCode = 1001;
    static constexpr int sessionEndedCloseCode = 1008;
    // The status line while the member's message is on its way.
    static inline const QString sendingStatus = QStringLiteral("Sending");

    // Texts the member sees.
    static const QString reconnectToSendText;
    static const QString uploadFailedText;
    static const QString reconnectBeforeSendingText;
    static const QString sendFailedText;
    static const QString deliveryUnconfirmedText;
    static const QString connectionLostRestoreText;
    static const QString disconnectedText;
    static const QString stoppedRestoreText;
    static const QString olderHistoryFailedText;

    // Without a factory every connection attempt opens a new chat WebSocket of `api` for
    // `agent`. `api` and `clock` must outlive the conversation. Connects nothing until start().
    LiveConversation(VorlaCore::APIClient& api, VorlaCore::Agent agent, VorlaCore::Clock& clock,
                     SocketFactory socketFactory = {}, QObject* parent = nullptr);
    ~LiveConversation() override;

    // The owners' callbacks. Each may end the conversation's owner; the conversation touches
    // nothing of itself after a callback unless it is still alive. Never called from the
    // destructor.
    std::function<void()> onSessionExpired;
    std::function<void(const VorlaCore::ChatMessage&)> onReplyReady;
    std::function<void()> onSendFailure;

    const VorlaCore::Agent& agent() const { return m_agent; }
    VorlaCore::APIClient& api() const { return m_api; }

    Connection connection() const { return m_connection; }
    const QList<VorlaCore::ChatMessage>& messages() const { return m_messages; }
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft);
    const std::optional<VoiceClip>& voice() const { return m_voice; }
    bool uploading() const { return m_uploading; }
    const std::optional<VorlaCore::ChatMessage>& pending() const { return m_pending; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    bool loadingOlder() const { return m_loadingOlder; }
    double activityExpiresAt() const { return m_activityExpiresAt; }
    const std::optional<VorlaCore::AgentActivitySnapshot>& activity() const { return m_activity; }
    bool historyLoaded() const { return m_historyLoaded; }
    bool awaitingReply() const { return m_awaitingReply; }
    const std::optional<VorlaCore::ChatMessage>& replyCandidate() const { return m_replyCandidate; }
    const std::optional<VorlaCore::SendMessage>& pendingRequest() const { return m_pendingRequest; }
    const std::optional<VoiceClip>& pendingVoice() const { return m_pendingVoice; }
    const std::optional<VorlaCore::SendMessage>& retry() const { return m_retry; }
    // The socket of the current connection attempt, if any.
    const std::shared_ptr<ConversationSocket>& socket() const { return m_socket; }

    // Whether a send of the draft may start.
    bool canSend() const;

    // Starts the receive loop unless one exists (a stopped conversation needs stop() to have
    // cleared it, which it does).
    void start();
    // Ends everything: closes the socket with 1001, cancels the upload, the acknowledgement
    // wait and the reply watcher, and gives a pending message back.
    void stop();
    void restart();
    // Pings the connected socket and rebuilds the connection when no pong comes within 3 s;
    // without a connected socket rebuilds it at once.
    void checkHealth();

    // Keeps a finished recording and sends it when connected.
    void attachVoice(VoiceClip clip);
    // The send road: voice only sends the held recording with an empty text; otherwise the
    // trimmed draft with the held recording, when canSend().
    void send(bool voiceOnly);
    // Drops the held recording unless it is being uploaded.
    void discardVoice();
    // Gives the pending message back to the member with `text` as the error.
    void restore(const QString& text);

    // The status line at `now` (seconds since 1970): "Sending", an activity label,
    // "Thinking", or none.
    std::optional<QString> statusText(double now) const;

    // Loads the next older history page, one at a time. A stop does not cancel it.
    void loadOlder();

    // The bytes of a media item of this conversation's agent.
    [[nodiscard]] VorlaCore::RequestHandle mediaData(const Media& media,
                                                     VorlaCore::APIClient::BodyCallback done);

    // Whether `message` is an assistant message newer than `latestSequence`.
    static bool isNewerReply(const VorlaCore::ChatMessage& message,
                             std::optional<qint64> latestSequence);
    // The wait before reconnect attempt `attempt` (0 first): min(2^(attempt+1), 15) s.
    static VorlaCore::Clock::Duration backoffDelay(qint64 attempt);

signals:
    void connectionChanged();
    void messagesChanged();
    void draftChanged();
    void voiceChanged();
    void uploadingChanged();
    void pendingChanged();
    void errorChanged();
    void nextCursorChanged();
    void loadingOlderChanged();
    void activityExpiresAtChanged();
    void activityChanged();
    void historyLoadedChanged();
    void awaitingReplyChanged();
    void replyCandidateChanged();
    void pendingRequestChanged();
    void pendingVoiceChanged();
    void retryChanged();
    void canSendChanged();

private:
    struct Catchup;

    // Receiving (LiveConversationReceive.cpp).
    void connectAttempt();
    void receiveNext();
    void handleFrame(const std::shared_ptr<ConversationSocket>& socket,
                     const SocketMessage& message);
    void handle(const std::shared_ptr<ConversationSocket>& socket,
                const VorlaCore::ChatEvent& event);
    void handled(const std::shared_ptr<ConversationSocket>& socket);
    void failConnection(const std::shared_ptr<ConversationSocket>& socket, bool signedOut);
    void probeSession(const std::shared_ptr<ConversationSocket>& socket);
    void catchUp(const std::shared_ptr<ConversationSocket>& socket, const QString& watermark);
    void requestPage(const std::shared_ptr<Catchup>& catchup);
    void applyCatchup(const std::shared_ptr<Catchup>& catchup);
    void handleMessage(const VorlaCore::ChatMessage& message);
    void merge(const QList<VorlaCore::ChatMessage>& received);
    bool isCurrent(const std::shared_ptr<ConversationSocket>& socket) const;

    // Sending (LiveConversationSend.cpp).
    void failUpload(bool signedOut);
    void sendFrame(bool voiceOnly, const QString& text);
    void armAcknowledgement(const QString& id);

    // Status and reply watcher (LiveConversationStatus.cpp).
    void startReplyWatcher();
    void watchReply();
    void checkReply(double now);
    double nowSeconds() const;

    // Setters: the first group notifies only on change, the second on every write.
    void setConnection(Connection value);
    void setMessages(QList<VorlaCore::ChatMessage> value);
    void setUploading(bool value);
    void setPending(std::optional<VorlaCore::ChatMessage> value);
    void setError(std::optional<QString> value);
    void setNextCursor(std::optional<QString> value);
    void setLoadingOlder(bool value);
    void setActivityExpiresAt(double value);
    void setHistoryLoaded(bool value);
    void setAwaitingReply(bool value);
    void setReplyCandidate(std::optional<VorlaCore::ChatMessage> value);
    void setVoice(std::optional<VoiceClip> value);
    void setActivity(std::optional<VorlaCore::AgentActivitySnapshot> value);
    void setPendingRequest(std::optional<VorlaCore::SendMessage> value);
    void setPendingVoice(std::optional<VoiceClip> value);
    void setRetry(std::optional<VorlaCore::SendMessage> value);
    void updateCanSend();

    VorlaCore::APIClient& m_api;
    const VorlaCore::Agent m_agent;
    VorlaCore::Clock& m_clock;
    const SocketFactory m_socketFactory;

    Connection m_connection = Connection::Connecting;
    QList<VorlaCore::ChatMessage> m_messages;
    QString m_draft;
    std::optional<VoiceClip> m_voice;
    bool m_uploading = false;
    std::optional<VorlaCore::ChatMessage> m_pending;
    std::optional<QString> m_error;
    std::optional<QString> m_nextCursor;
    bool m_loadingOlder = false;
    double m_activityExpiresAt = 0;
    std::optional<VorlaCore::AgentActivitySnapshot> m_activity;
    std::optional<VorlaCore::SendMessage> m_pendingRequest;
    std::optional<VoiceClip> m_pendingVoice;
    std::optional<VorlaCore::SendMessage> m_retry;
    bool m_historyLoaded = false;
    bool m_awaitingReply = false;
    std::optional<VorlaCore::ChatMessage> m_replyCandidate;
    bool m_canSend = false;

    std::shared_ptr<ConversationSocket> m_socket;
    // The receive loop: set by start() and cleared only by stop(), also once the loop has
    // ended for an expired session, so that start() does nothing until then.
    bool m_receiver = false;
    qint64 m_attempt = 0; // back-off waits since the last event handled while connected
    VorlaCore::RequestHandle m_history; // the catch-up page in flight
    VorlaCore::RequestHandle m_probe;   // the session probe before a back-off wait
    VorlaCore::TimerHandle m_backoff;

    VorlaCore::RequestHandle m_upload;
    VorlaCore::TimerHandle m_acknowledgement;
    VorlaCore::TimerHandle m_completion; // the reply watcher
    VorlaCore::RequestHandle m_older;    // not cancelled by stop()

    VorlaCore::ConnectionHealthCheck m_health;
};

} // namespace RorUdad
