#pragma once

#include "socket/ConversationSocket.h"

#include "api/APIClient.h"
#include "api/Endpoint.h"
#include "time/Clock.h"
#include "wire/Agent.h"
#include "wire/Identity.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace RorUdad {

class LiveConversation;

// Takes the member from no session to a running conversation with their assistant and back:
// ask the service who the member is, list their agents, choose the assistant and start a
// LiveConversation with it. Every outcome is one of four states, with at most one sentence in
// `error` and two flags that tell the views which page to offer instead of the chat.
//
// Operations never fail: every outcome is written into the properties. Each takes an optional
// callback that runs once the operation is over, whether its result was applied or dropped.
// A newer open (or an end of session) renews the generation, and an older open still in flight
// then drops its answers and failures without a trace.
class StagingSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(RorUdad::LiveConversation* conversation READ conversation NOTIFY conversationChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool needsAssistant READ needsAssistant NOTIFY needsAssistantChanged)
    Q_PROPERTY(bool needsCompanySignIn READ needsCompanySignIn NOTIFY needsCompanySignInChanged)
public:
    enum class State { SignedOut, Opening, Connected, Recovery };
    Q_ENUM(State)

    // Makes the socket of the chosen agent's conversation for each connection attempt.
    using AgentSocketFactory =
        std::function<std::shared_ptr<ConversationSocket>(const VorlaCore::Agent&)>;
    using Done = std::function<void()>;

    static inline const QString workspaceText = QStringLiteral(
        "This account doesn’t have a Vorla workspace yet. Set one up on the web, then try again.");
    static inline const QString companySignInText =
        QStringLiteral("Your company signs in with SSO. Choose Sign in with SSO below.");
    static inline const QString openFailedText =
        QStringLiteral("Couldn’t open your assistant. Check your connection and try again.");
    static inline const QString signInFailedText =
        QStringLiteral("Sign-in could not complete. Please try again.");
    static inline const QString signOutFailedText =
        QStringLiteral("Couldn’t sign out. Please try again.");

    // The session owns its one client, made for `endpoint` (production passes
    // Endpoint::service()); its cookies live only in memory. `clock` drives the conversations'
    // timers and must outlive the session. Without `socketFactory` each conversation uses its
    // own default chat socket.
    StagingSession(VorlaCore::Endpoint endpoint, VorlaCore::Clock& clock,
                   AgentSocketFactory socketFactory = {}, QObject* parent = nullptr);
    // Drops the conversation and the client without further calls.
    ~StagingSession() override;

    State state() const { return m_state; }
    // The member from the last successful open; kept while opening and after a failed open.
    const std::optional<VorlaCore::Identity>& identity() const { return m_identity; }
    LiveConversation* conversation() const { return m_conversation; }
    const std::optional<QString>& error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool needsAssistant() const { return m_needsAssistant; }
    bool needsCompanySignIn() const { return m_needsCompanySignIn; }
    // The one service client; its cookie storage holds the member's session. Never replaced.
    VorlaCore::APIClient& api() const { return *m_api; }
    const QUuid& generation() const { return m_generation; }
    const AgentSocketFactory& socketFactory() const { return m_socketFactory; }

    // Opens the session when the client already holds any cookie; otherwise changes nothing
    // and sends nothing. Called once at launch, after the saved cookies are in the client.
    void restore(Done done = {});
    // Starts over whatever the state: stops the running conversation, then reads the
    // identity and the agents and starts a conversation with the assistant. Over once the
    // conversation has been started, without waiting for its socket.
    void open(Done done = {});
    // Exchanges a Google ID token for a service session, then opens. Ignored while opening.
    void signInWithGoogle(const QString& idToken, Done done = {});
    // Signs out at the service, then ends the session; a failure keeps everything but says so.
    void signOut(Done done = {});
    // Ends the session locally: conversation stopped and dropped, identity and cookies gone.
    void endSession();

signals:
    void stateChanged();
    void identityChanged();
    void conversationChanged();
    void errorChanged();
    void needsAssistantChanged();
    void needsCompanySignInChanged();
    void generationChanged();

private:
    using CallId = quint64;

    void opened(const QUuid& generation, VorlaCore::Identity identity,
                const QList<VorlaCore::Agent>& agents);
    void openFailed(const QUuid& generation, const VorlaCore::ServiceError& error);
    void startConversation(const VorlaCore::Agent& agent);
    void dropConversation();
    const QUuid& renewGeneration();

    void setState(State state);
    void setIdentity(std::optional<VorlaCore::Identity> identity);
    void setConversation(LiveConversation* conversation);
    void setError(std::optional<QString> error);
    void setNeedsAssistant(bool needsAssistant);
    void setNeedsCompanySignIn(bool needsCompanySignIn);

    // Declared first so that it goes last: the requests and conversations refer to it.
    std::unique_ptr<VorlaCore::APIClient> m_api;
    VorlaCore::Clock& m_clock;
    const AgentSocketFactory m_socketFactory;

    State m_state = State::SignedOut;
    std::optional<VorlaCore::Identity> m_identity;
    QPointer<LiveConversation> m_conversation;
    std::optional<QString> m_error;
    bool m_needsAssistant = false;
    bool m_needsCompanySignIn = false;
    QUuid m_generation = QUuid::createUuid();

    // The requests in flight, one per operation, each kept until its operation is over so
    // that a superseded open still runs to its end and drops its own result.
    std::map<CallId, VorlaCore::RequestHandle> m_calls;
    CallId m_nextCall = 0;
};

} // namespace RorUdad
