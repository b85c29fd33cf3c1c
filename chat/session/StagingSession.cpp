#include "session/StagingSession.h"

#include "conversation/LiveConversation.h"

#include "account/AccountCalls.h"
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"

#include <QLoggingCategory>

#include <type_traits>
#include <utility>
#include <variant>

namespace RorUdad {

using namespace VorlaCore;

namespace {

// Error lines only; never a cookie, a token or a body.
Q_LOGGING_CATEGORY(lcSession, "ai.vorla.desktop.session")

// What a failure was, for the log. A decode error's detail can quote a value of the body, so
// only its kind and member path are told.
QString describe(const ServiceError& error)
{
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, APIError>) {
                return e.errorDescription();
            } else if constexpr (std::is_same_v<E, TransportError>) {
                return e.detail.isEmpty() ? QStringLiteral("no answer from the service") : e.detail;
            } else {
                return DecodeError{e.kind, e.path, {}}.description();
            }
        },
        error);
}

std::optional<APIError::Kind> apiErrorKind(const ServiceError& error)
{
    if (const auto* api = std::get_if<APIError>(&error))
        return api->kind();
    return std::nullopt;
}

template <typename T, typename Signal>
void assign(StagingSession* owner, T& member, T value, Signal changed)
{
    if (member == value)
        return;
    member = std::move(value);
    emit(owner->*changed)();
}

} // namespace

StagingSession::StagingSession(Endpoint endpoint, Clock& clock, AgentSocketFactory socketFactory,
                               QObject* parent)
    : QObject(parent), m_api(std::make_unique<APIClient>(std::move(endpoint))), m_clock(clock),
      m_socketFactory(std::move(socketFactory))
{
}

StagingSession::~StagingSession()
{
    // Conversations refer to the client, which goes with the members: drop them first, the
    // current one and any that still wait for their deferred deletion.
    m_calls.clear();
    qDeleteAll(findChildren<LiveConversation*>(Qt::FindDirectChildrenOnly));
}

void StagingSession::restore(Done done)
{
    if (m_api->cookieStorage()->cookies().isEmpty()) {
        if (done)
            done();
        return;
    }
    open(std::move(done));
}

void StagingSession::open(Done done)
{
    if (m_conversation)
        dropConversation();
    const QUuid generation = renewGeneration();
    setState(State::Opening);
    setError(std::nullopt);
    setNeedsAssistant(false);
    setNeedsCompanySignIn(false);

    const CallId call = ++m_nextCall;
    m_calls[call] = m_api->get<Identity>(
        {.path = StagingAPI::mePath},
        [this, call, generation, done = std::move(done)](ServiceResult<Identity> me) mutable {
            if (!me) {
                m_calls.erase(call);
                openFailed(generation, me.error());
                if (done)
                    done();
                return;
            }
            m_calls[call] = m_api->get<QList<Agent>>(
                {.path = StagingAPI::agentsPath},
                [this, call, generation, identity = std::move(*me),
                 done = std::move(done)](ServiceResult<QList<Agent>> agents) mutable {
                    if (agents)
                        opened(generation, std::move(identity), *agents);
                    else
                        openFailed(generation, agents.error());
                    m_calls.erase(call);
                    if (done)
                        done();
                });
        });
}

void StagingSession::opened(const QUuid& generation, Identity identity, const QList<Agent>& agents)
{
    // An open is cancelled by destroying its session, which aborts the request and drops this
    // call, so only a newer generation is left to check.
    if (generation != m_generation)
        return;
    setIdentity(std::move(identity));
    const std::optional<Agent> assistant = assistantAgent(agents);
    if (!assistant) {
        setNeedsAssistant(true);
        setState(State::Recovery);
        setError(std::nullopt);
        return;
    }
    startConversation(*assistant);
}

void StagingSession::openFailed(const QUuid& generation, const ServiceError& error)
{
    if (generation != m_generation)
        return;
    switch (apiErrorKind(error).value_or(APIError::Kind::Unavailable)) {
    case APIError::Kind::SignedOut:
        endSession();
        return;
    case APIError::Kind::Forbidden:
        setNeedsAssistant(true);
        setState(State::Recovery);
        setError(workspaceText);
        return;
    case APIError::Kind::SsoRequired:
        setNeedsCompanySignIn(true);
        setState(State::Recovery);
        setError(companySignInText);
        return;
    case APIError::Kind::Unavailable:
    case APIError::Kind::Operation:
    case APIError::Kind::InvalidResponse:
        break;
    }
    qCCritical(lcSession, "Opening the assistant failed: %s", qUtf8Printable(describe(error)));
    setState(State::Recovery);
    setError(openFailedText);
}

void StagingSession::startConversation(const Agent& agent)
{
    SocketFactory factory;
    if (m_socketFactory)
        factory = [make = m_socketFactory, agent] { return make(agent); };
    auto* conversation = new LiveConversation(*m_api, agent, m_clock, std::move(factory), this);
    // The conversation reports the end of the session from inside its own receive handling;
    // endSession therefore never deletes it there and then.
    conversation->onSessionExpired = [session = QPointer<StagingSession>(this)] {
        if (session)
            session->endSession();
    };
    setConversation(conversation);
    setState(State::Connected);
    conversation->start();
}

void StagingSession::signInWithGoogle(const QString& idToken, Done done)
{
    if (m_state == State::Opening) {
        if (done)
            done();
        return;
    }
    setState(State::Opening);
    setError(std::nullopt);

    const CallId call = ++m_nextCall;
    m_calls[call] = AccountCalls::signInWithGoogle(
        *m_api, idToken, [this, call, done = std::move(done)](ServiceResult<void> result) mutable {
            m_calls.erase(call);
            if (result)
                return open(std::move(done));
            qCCritical(lcSession, "Sign-in failed: %s", qUtf8Printable(describe(result.error())));
            endSession();
            setError(signInFailedText);
            if (done)
                done();
        });
}

void StagingSession::signOut(Done done)
{
    const CallId call = ++m_nextCall;
    // A 401 counts as done: the service holds no session any more, so the dead cookies go
    // and the session ends here too, rather than asking the member to try again.
    m_calls[call] = AccountCalls::signOut(
        *m_api, [this, call, done = std::move(done)](ServiceResult<void> result) {
            m_calls.erase(call);
            if (result)
                endSession();
            else
                setError(signOutFailedText);
            if (done)
                done();
        });
}

void StagingSession::endSession()
{
    renewGeneration();
    if (m_conversation)
        dropConversation();
    setIdentity(std::nullopt);
    m_api->clearSession();
    setState(State::SignedOut);
}

void StagingSession::dropConversation()
{
    LiveConversation* conversation = m_conversation;
    conversation->stop();
    setConversation(nullptr);
    // Possibly inside the conversation's own callback: it goes once that has returned.
    conversation->deleteLater();
}

const QUuid& StagingSession::renewGeneration()
{
    m_generation = QUuid::createUuid();
    emit generationChanged();
    return m_generation;
}

void StagingSession::setState(State state)
{
    assign(this, m_state, state, &StagingSession::stateChanged);
}

void StagingSession::setIdentity(std::optional<Identity> identity)
{
    assign(this, m_identity, std::move(identity), &StagingSession::identityChanged);
}

void StagingSession::setConversation(LiveConversation* conversation)
{
    // A new conversation is news even where the pointer compares equal to a dropped one.
    m_conversation = conversation;
    emit conversationChanged();
}

void StagingSession::setError(std::optional<QString> error)
{
    assign(this, m_error, std::move(error), &StagingSession::errorChanged);
}

void StagingSession::setNeedsAssistant(bool needsAssistant)
{
    assign(this, m_needsAssistant, needsAssistant, &StagingSession::needsAssistantChanged);
}

void StagingSession::setNeedsCompanySignIn(bool needsCompanySignIn)
{
    assign(this, m_needsCompanySignIn, needsCompanySignIn,
           &StagingSession::needsCompanySignInChanged);
}

} // namespace RorUdad
