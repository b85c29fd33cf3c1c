/*
 * Takes a member from the first identity request to a usable agent: it resolves or creates a
 * workspace, finds or creates the assistant, follows its lifecycle, and publishes progress as a
 * phase with values for a view. A run is a chain of requests whose callbacks pass along a Done,
 * which reports a failure and, for the runs that set the busy flag, clears it. Callbacks also
 * carry the generation captured at the start and stop once cancel() has replaced it. Records in
 * the settings let an interrupted creation go on under its old id or key; their names contain the
 * user id, so that must be known first.
 */
#include "onboarding/OnboardingModel.h"

#include "account/AccountAPI.h"
#include "account/CustomerError.h"
#include "api/SsoProblems.h"
#include "api/StagingAPI.h"
#include "config/Settings.h"
#include "text/StrictText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace VorlaCore {

namespace {

// These are compared exactly with the service's text. The state also gates the member's actions:
// refreshAgentStatus works only while provisioning, retryAgent only after a retryable failure.
const QString lifecycleProvisioning = QStringLiteral("provisioning");
const QString lifecycleReady = QStringLiteral("ready");
const QString lifecycleRetryableFailure = QStringLiteral("retryable-failure");
const QString lifecycleTerminalFailure = QStringLiteral("terminal-failure");

// lifecycleArrived uses this to turn an unknown state into an invalid response instead of showing
// it.
bool isKnownLifecycleState(const QString& state)
{
    return state == lifecycleProvisioning || state == lifecycleReady ||
           state == lifecycleRetryableFailure || state == lifecycleTerminalFailure;
}

// Wraps one of the failure types as a failed outcome, so callers can pass it straight to a Done.
template <typename T>
AccountResult<void> failed(T&& failure)
{
    return std::unexpected(AccountFailure(std::forward<T>(failure)));
}

// The settings hold a record's bytes as the text they spell: the records are JSON, which
// is UTF-8, so the bytes come back exactly. A value of another JSON type reads as absent.
std::optional<QByteArray> recordBytes(const Settings& defaults, const QString& key)
{
    const std::optional<QString> text = defaults.string(key);
    if (!text)
        return std::nullopt;
    return text->toUtf8();
}

// An absent text becomes an invalid QVariant, which a view can tell from an empty text.
QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

QVariantMap organizationMap(const Identity::Organization& organization)
{
    QVariantMap map{{QStringLiteral("id"), organization.id},
                    {QStringLiteral("name"), organization.name}};
    // The key is left out instead of given a default, so "not stated" stays distinct from a stated
    // value.
    if (organization.deactivated)
        map.insert(QStringLiteral("deactivated"), *organization.deactivated);
    return map;
}

} // namespace

// Trims the ends and reduces each inner run of white space to one space: "  Ann   Lee " becomes
// "Ann Lee". A blank name becomes empty, which submitWorkspaceStep refuses.
QString normalizedWorkspaceName(const QString& name)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : name) {
        // Every white-space character lies in the Basic Multilingual Plane, so a surrogate
        // half is never one and code units can be tested one by one.
        if (c.isSpace()) {
            // The exchange hands over the finished word and empties the buffer for the next one.
            // The check keeps leading and repeated spaces from adding empty pieces, which the join
            // would turn into extra spaces.
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
            continue;
        }
        piece.append(c);
    }
    // The last word has no white space behind it to close it in the loop.
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(u' ');
}

// Measures a name for the length limit independently of UTF-16: a letter followed by one emoji
// outside the Basic Multilingual Plane has size 3 but counts as 2.
qsizetype scalarCount(const QString& text)
{
    // A surrogate pair is one scalar value; a lone surrogate counts as one as well.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is counted alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

OnboardingModel::OnboardingModel(APIClient& api, Settings& defaults, QObject* parent)
    : QObject(parent), m_api(api), m_defaults(defaults)
{
}

OnboardingModel::~OnboardingModel() = default;

// ---------------------------------------------------------------------------------------
// Fields

template <typename T>
void OnboardingModel::assign(T& field, T value, Signal changed)
{
    // An equal value emits nothing, so a setter can be called again without waking the view. The
    // setters that must notify each time do not go through here.
    if (field == value)
        return;
    // Stored before the signal, so a handler that reads the property back gets the new value.
    field = std::move(value);
    emit(this->*changed)();
}

void OnboardingModel::setPhase(Phase phase)
{
    assign(m_phase, phase, &OnboardingModel::phaseChanged);
}

void OnboardingModel::setIdentity(std::optional<Identity> identity)
{
    assign(m_identity, std::move(identity), &OnboardingModel::identityChanged);
}

void OnboardingModel::setAgent(std::optional<Agent> agent)
{
    assign(m_agent, std::move(agent), &OnboardingModel::agentChanged);
}

void OnboardingModel::setLifecycle(std::optional<AgentLifecycle> lifecycle)
{
    // Every assignment counts as a change: a view redraws on each poll answer.
    m_lifecycle = std::move(lifecycle);
    emit lifecycleChanged();
}

void OnboardingModel::setWorkspace(std::optional<WorkspaceResolution> workspace)
{
    // Emits even for an equal value, as setLifecycle does.
    m_workspace = std::move(workspace);
    emit workspaceChanged();
}

void OnboardingModel::setWorkspaceName(const QString& name)
{
    assign(m_workspaceName, name, &OnboardingModel::workspaceNameChanged);
}

void OnboardingModel::setError(std::optional<QString> error)
{
    assign(m_error, std::move(error), &OnboardingModel::errorChanged);
}

void OnboardingModel::setBusy(bool busy)
{
    assign(m_busy, busy, &OnboardingModel::busyChanged);
}

void OnboardingModel::setSignedOut(bool signedOut)
{
    assign(m_signedOut, signedOut, &OnboardingModel::signedOutChanged);
}

void OnboardingModel::setSettingUpWorkspace(bool settingUp)
{
    assign(m_settingUpWorkspace, settingUp, &OnboardingModel::settingUpWorkspaceChanged);
}

void OnboardingModel::setIntroduction(std::optional<OnboardingIntroduction> introduction)
{
    m_introduction = std::move(introduction);
    emit introductionChanged();
}

void OnboardingModel::setCreationFailure(std::optional<AgentCreationFailure> failure)
{
    assign(m_creationFailure, std::move(failure), &OnboardingModel::creationFailureChanged);
}

void OnboardingModel::setDeactivated(std::optional<DeactivatedMembership> deactivated)
{
    assign(m_deactivated, std::move(deactivated), &OnboardingModel::deactivatedChanged);
}

void OnboardingModel::setSsoRequired(bool required)
{
    assign(m_ssoRequired, required, &OnboardingModel::ssoRequiredChanged);
}

void OnboardingModel::setOtherWorkspaces(QList<Identity::Organization> workspaces)
{
    assign(m_otherWorkspaces, std::move(workspaces), &OnboardingModel::otherWorkspacesChanged);
}

void OnboardingModel::setAccessPending(std::optional<QString> pending)
{
    assign(m_accessPending, std::move(pending), &OnboardingModel::accessPendingChanged);
}

void OnboardingModel::setAccessError(std::optional<QString> error)
{
    assign(m_accessError, std::move(error), &OnboardingModel::accessErrorChanged);
}

// ---------------------------------------------------------------------------------------
// Records

QString OnboardingModel::workspaceDraftKey() const
{
    // One draft per user, so another member on the same device does not pick it up. Without a user
    // id the key is the bare prefix.
    return workspaceDraftKeyPrefix + m_userID.value_or(QString());
}

// The root of three records, one set per user and workspace. The key itself holds the idempotency
// key of a creation not yet confirmed, ".id" the agent created by this onboarding, and
// ".introduction" the saved first-conversation answers. Both m_userID and m_identity must be
// current before it is used, or the records land under another name.
QString OnboardingModel::firstAgentKey() const
{
    const QString organization = m_identity ? m_identity->activeOrganization.id : QString();
    return firstAgentKeyPrefix + m_userID.value_or(QString()) + u'.' + organization;
}

// The record goes through the same decoder as a service answer. One that fails to decode reads as
// no pending creation.
std::optional<WorkspaceMutation> OnboardingModel::storedMutation() const
{
    const std::optional<QByteArray> bytes = recordBytes(m_defaults, workspaceDraftKey());
    if (!bytes)
        return std::nullopt;
    Decoded<WorkspaceMutation> mutation = decodeBody<WorkspaceMutation>(*bytes);
    if (!mutation)
        return std::nullopt;
    return std::move(*mutation);
}

std::optional<OnboardingIntroduction> OnboardingModel::storedIntroduction() const
{
    const std::optional<QByteArray> bytes =
        recordBytes(m_defaults, firstAgentKey() + QStringLiteral(".introduction"));
    if (!bytes)
        return std::nullopt;
    Decoded<OnboardingIntroduction> introduction = decodeBody<OnboardingIntroduction>(*bytes);
    if (!introduction)
        return std::nullopt;
    return std::move(*introduction);
}

// ---------------------------------------------------------------------------------------
// Generation

void OnboardingModel::cancel()
{
    // Requests in flight are not aborted here. Their callbacks find the generation changed and end
    // as stopped, and m_busy stays set until then.
    m_generation = QUuid::createUuid();
}

// The outcome of an abandoned run. It still goes through Done, so the busy flag clears, but
// handleFailure ignores it and the member sees no error.
AccountResult<void> OnboardingModel::stopped()
{
    return failed(RequestCancelled{});
}

// The common end of a failed run. The phase given is where the flow lands, and it also picks the
// fallback text: the workspace form speaks of the workspace, the others of the connection.
void OnboardingModel::handleFailure(const AccountFailure& failure, const QUuid& generation,
                                    Phase phase)
{
    if (std::holds_alternative<RequestCancelled>(failure))
        return;
    // A late error of an abandoned run writes nothing.
    if (isStale(generation))
        return;
    // A 401 raises the flag in addition to the error and phase set below; it does not replace
    // them.
    if (const auto* error = std::get_if<AccountRequestError>(&failure);
        error && error->status == 401)
        setSignedOut(true);
    const QString& fallback = phase == Phase::WorkspaceForm ? workspaceNotCreatedError
                                                            : CustomerError::connectionFallback;
    // The error is set before the phase, so a handler of phaseChanged already finds the matching
    // message.
    setError(CustomerError::customerMessage(failure, fallback));
    setPhase(phase);
}

// ---------------------------------------------------------------------------------------
// Load

void OnboardingModel::loadOnboarding(std::function<void()> finished)
{
    // A second load is not queued. Its callback runs at once, without waiting for the load in
    // progress.
    if (m_busy) {
        if (finished)
            finished();
        return;
    }
    setBusy(true);
    setError(std::nullopt);
    setSignedOut(false);
    setSettingUpWorkspace(false);
    setPhase(Phase::Loading);
    // A copy, because cancel() changes the member while the run goes on. The difference between
    // the two is what marks the run as stale.
    const QUuid generation = m_generation;

    // The one exit of a load. A path that returned without calling it would leave m_busy set, and
    // later loads would then return at once without doing anything.
    Done done = [this, generation, finished = std::move(finished)](Outcome outcome) {
        if (!outcome)
            handleFailure(outcome.error(), generation, Phase::Failure);
        // Cleared before the caller's callback, which may therefore start another load.
        setBusy(false);
        if (finished)
            finished();
    };
    // The optional type lets a null body through as "no identity" instead of a decode failure.
    m_loadRequest = AccountAPI::accountRequestDecoding<std::optional<Identity>>(
        m_api, {.path = StagingAPI::mePath},
        [this, generation, done](AccountResult<std::optional<Identity>> me) {
            // identityFailed checks for staleness in the branches that act, and handleFailure does
            // so for those that only report.
            if (!me)
                return identityFailed(me.error(), generation, done);
            // Stored before the check: it is the member as the service sees them now.
            setIdentity(*me);
            if (isStale(generation))
                return done(stopped());
            // Set before the removal below, because the draft's key is built from it.
            m_userID = m_identity ? std::optional(m_identity->user.id) : std::nullopt;
            // The member has a workspace: no creation is pending.
            m_defaults.remove(workspaceDraftKey());
            loadAgents(generation, done);
        });
}

// Only /me's own 403 is sorted by its problem type; a 403 of a later request is a failure.
void OnboardingModel::identityFailed(const AccountFailure& failure, const QUuid& generation,
                                     const Done& done)
{
    const auto* problem = std::get_if<AccountRequestError>(&failure);
    // Anything but a 403 that carries a problem type goes back unchanged as an ordinary failure.
    if (!problem || problem->status != 403 || !problem->type)
        return done(std::unexpected(failure));
    const QString& type = *problem->type;
    if (type == AccountAPI::signupOnboardingRequiredProblem) {
        if (isStale(generation))
            return done(stopped());
        return readSignupSession(generation, done);
    }
    if (type == organizationSsoRequiredProblem) {
        if (isStale(generation))
            return done(stopped());
        // The phase stays loading: the company sign-on takes over from here.
        setSsoRequired(true);
        return done({});
    }
    if (type == AccountAPI::organizationContextRequiredProblem ||
        type == AccountAPI::membershipStaleProblem) {
        if (isStale(generation))
            return done(stopped());
        // The problem is passed along because it is still the error to report if no deactivated
        // membership turns up.
        return loadAccessLost(*problem, generation, done);
    }
    done(std::unexpected(failure));
}

void OnboardingModel::readSignupSession(const QUuid& generation, const Done& done)
{
    m_loadRequest = AccountAPI::accountRequestDecoding<SignupSession>(
        m_api, {.path = AccountAPI::sessionPath},
        [this, generation, done](AccountResult<SignupSession> session) {
            if (!session)
                return done(std::unexpected(std::move(session.error())));
            if (isStale(generation))
                return done(stopped());
            // Must be set before resolveWorkspace, which looks up the stored draft under this
            // user's key.
            m_userID = session->user.id;
            resolveWorkspace(generation, done);
        });
}

// Sorts a member without a usable identity three ways. A completed workspace leads to a fresh
// identity and the agent check, an existing one is offered as a choice, and otherwise a creation
// is submitted at once under the stored or default name.
void OnboardingModel::resolveWorkspace(const QUuid& generation, const Done& done)
{
    // The flag stays set after this run; the next loadOnboarding clears it.
    setSettingUpWorkspace(true);
    m_loadRequest = AccountAPI::accountRequestDecoding<WorkspaceResolution>(
        m_api, {.path = AccountAPI::organizationOnboardingPath},
        [this, generation, done](AccountResult<WorkspaceResolution> resolution) {
            if (!resolution)
                return done(std::unexpected(std::move(resolution.error())));
            if (isStale(generation))
                return done(stopped());
            setWorkspace(*resolution);

            if (resolution->state == WorkspaceResolution::completedState) {
                // The identity request was refused earlier in this load, so it is sent again now
                // that the workspace is reported complete. The agent check needs its answer for
                // the workspace id in the record keys.
                m_loadRequest = AccountAPI::accountRequestDecoding<std::optional<Identity>>(
                    m_api, {.path = StagingAPI::mePath},
                    [this, generation, done](AccountResult<std::optional<Identity>> me) {
                        if (!me)
                            return done(std::unexpected(std::move(me.error())));
                        setIdentity(*me);
                        if (isStale(generation))
                            return done(stopped());
                        m_defaults.remove(workspaceDraftKey());
                        loadAgents(generation, done);
                    });
                return;
            }

            // An unfinished workspace needs both: the kind picks the branch below, and the default
            // name fills the form when no draft is stored.
            if (!resolution->kind || !resolution->defaultOrganizationName)
                return done(failed(APIError::invalidResponse()));
            // An interrupted creation is offered again under the name it was sent with; a
            // record that does not decode stays stored.
            m_mutation = storedMutation();
            setWorkspaceName(m_mutation ? m_mutation->organizationName
                                        : *resolution->defaultOrganizationName);
            if (*resolution->kind == WorkspaceResolution::Kind::Existing) {
                setPhase(Phase::WorkspaceChoice);
                return done({});
            }
            // This is the step the form uses too, so a default name that fails the checks ends at
            // the form with its error.
            submitWorkspaceStep(generation, done);
        });
}

void OnboardingModel::loadAccessLost(const AccountRequestError& problem, const QUuid& generation,
                                     const Done& done)
{
    m_loadRequest = AccountAPI::accountRequestDecoding<std::optional<DeactivatedMembership>>(
        m_api, {.path = AccountAPI::deactivatedMembershipPath},
        [this, problem, generation,
         done](AccountResult<std::optional<DeactivatedMembership>> answer) {
            // A failure here is not reported: it only means there is no membership to show.
            const std::optional<DeactivatedMembership> membership = answer ? *answer : std::nullopt;
            // A stale run ends before anything is published, whatever the lookup answered.
            if (isStale(generation))
                return done(stopped());
            // Reports the refusal that led here, not the result of this lookup.
            if (!membership)
                return done(failed(problem));
            loadOrganizations(*membership, generation, done);
        });
}

void OnboardingModel::loadOrganizations(const DeactivatedMembership& membership,
                                        const QUuid& generation, const Done& done)
{
    using Organizations = QList<Identity::Organization>;
    // A null body, like a failed request, ends as an empty list.
    m_loadRequest = AccountAPI::accountRequestDecoding<std::optional<Organizations>>(
        m_api, {.path = AccountAPI::organizationListPath},
        [this, membership, generation, done](AccountResult<std::optional<Organizations>> answer) {
            // Not reported either: an unreadable list offers no other workspace.
            Organizations organizations =
                answer ? answer->value_or(Organizations{}) : Organizations{};
            if (isStale(generation))
                return done(stopped());
            setDeactivated(membership);
            if (membership.organization) {
                // The service may still list the workspace the member lost. It is taken out so
                // that it is not offered as another one to open.
                organizations.removeIf([&membership](const Identity::Organization& organization) {
                    return organization.id == membership.organization->id;
                });
            }
            setOtherWorkspaces(std::move(organizations));
            // The phase comes last, so a view that switches on it finds the membership and the
            // list in place.
            setPhase(Phase::AccessLost);
            done({});
        });
}

// ---------------------------------------------------------------------------------------
// Agent check and lifecycle

void OnboardingModel::loadAgents(const QUuid& generation, const Done& done)
{
    listAgents(generation, done, &OnboardingModel::agentsArrived);
}

// Shares the request, the failure path and the staleness check between the load and the creation.
// The step given as `then` runs only for a current run with a decoded list.
void OnboardingModel::listAgents(const QUuid& generation, const Done& done,
                                 void (OnboardingModel::*then)(const QList<Agent>&, const QUuid&,
                                                               const Done&))
{
    m_loadRequest = AccountAPI::accountRequestDecoding<QList<Agent>>(
        m_api, {.path = StagingAPI::agentsPath},
        [this, generation, done, then](AccountResult<QList<Agent>> agents) {
            if (!agents)
                return done(std::unexpected(std::move(agents.error())));
            if (isStale(generation))
                return done(stopped());
            (this->*then)(*agents, generation, done);
        });
}

// Decides where a load ends once the workspace is settled: no assistant leads to the creation
// phase, a billing lock straight to ready, and otherwise the lifecycle poll decides.
void OnboardingModel::agentsArrived(const QList<Agent>& agents, const QUuid& generation,
                                    const Done& done)
{
    std::optional<Agent> chosen = assistantAgent(agents);
    if (!chosen) {
        setAgent(std::nullopt);
        setPhase(Phase::CreateAgent);
        return done({});
    }
    setAgent(*chosen);
    // When nothing is stored for this user and workspace, this also clears an introduction kept
    // from an earlier load.
    setIntroduction(storedIntroduction());

    // A creation key still stored means the creation's answer never arrived: the agent found
    // is the one it created.
    const QString creationKey = firstAgentKey();
    // The pending key is exchanged for the ".id" record, which lifecycleArrived later reads to
    // choose the first conversation. The id is written before the key is removed, so a stop
    // between the two only makes the next load repeat the step.
    if (m_defaults.string(creationKey)) {
        m_defaults.setString(creationKey + QStringLiteral(".id"), upperUuidText(chosen->id));
        m_defaults.remove(creationKey);
    }

    // A missing flag counts as not locked. A locked agent is not polled, so the lifecycle is left
    // as it was.
    if (chosen->billingLocked.value_or(false)) {
        setPhase(Phase::Ready);
        return done({});
    }
    pollAgentLifecycle(generation, m_loadRequest, done);
}

// The caller names the slot that holds the request: a load uses its own, and a status refresh
// another, so a refresh does not overwrite the load's handle.
void OnboardingModel::pollAgentLifecycle(const QUuid& generation, RequestHandle& slot,
                                         const Done& done)
{
    // The path below is built from the agent's id.
    if (!m_agent)
        return done(failed(APIError::invalidResponse()));
    slot = AccountAPI::accountRequestDecoding<AgentLifecycle>(
        m_api, {.path = StagingAPI::lifecyclePath(m_agent->id)},
        [this, generation, done](AccountResult<AgentLifecycle> lifecycle) {
            if (!lifecycle)
                return done(std::unexpected(std::move(lifecycle.error())));
            // Staleness is checked there first, before the answer is looked at.
            lifecycleArrived(std::move(*lifecycle), generation, done);
        });
}

void OnboardingModel::lifecycleArrived(AgentLifecycle lifecycle, const QUuid& generation,
                                       const Done& done)
{
    if (isStale(generation))
        return done(stopped());
    // This check and the next come before setLifecycle, so a rejected answer leaves the last
    // accepted lifecycle in place.
    if (!isKnownLifecycleState(lifecycle.state))
        return done(failed(APIError::invalidResponse()));
    // An answer without an agent is taken to be about the current one. Only a different id is
    // refused.
    if (!m_agent || (lifecycle.agent && lifecycle.agent->id != m_agent->id))
        return done(failed(APIError::invalidResponse()));

    // Read before the move below, after which the parameter's state can no longer be relied on.
    const bool ready = lifecycle.state == lifecycleReady;
    const QString agentId = upperUuidText(m_agent->id);
    setLifecycle(std::move(lifecycle));
    if (!ready) {
        // The failure states stay here too: the view reads the failure from the lifecycle.
        setPhase(Phase::Provisioning);
        return done({});
    }
    // Exact text: an id recorded in lower case is not this onboarding's agent.
    const bool createdHere = m_defaults.string(firstAgentKey() + QStringLiteral(".id")) == agentId;
    // An agent made on another device has no ".id" record here and goes straight to ready. One
    // made here returns to the first conversation on each load until finishFirstConversation
    // removes the record.
    setPhase(createdHere ? Phase::FirstConversation : Phase::Ready);
    done({});
}

// ---------------------------------------------------------------------------------------
// First agent

void OnboardingModel::createAgent()
{
    // The identity is required because the idempotency key is stored under its workspace id.
    // Leaving the creation phase below also keeps a second press from starting another creation.
    if (m_busy || m_phase != Phase::CreateAgent || !m_identity)
        return;
    setBusy(true);
    setError(std::nullopt);
    setCreationFailure(std::nullopt);
    setPhase(Phase::CreatingAgent);
    const QUuid generation = m_generation;

    Done done = [this, generation](Outcome outcome) {
        if (!outcome) {
            const AccountFailure& failure = outcome.error();
            // Repeats the checks of handleFailure, because the structured failure is set before
            // that call and must not appear for a cancelled or abandoned run either.
            if (!std::holds_alternative<RequestCancelled>(failure) && !isStale(generation))
                setCreationFailure(agentCreationFailure(failure));
            // The idempotency key stays stored: the next attempt sends the same one.
            handleFailure(failure, generation, Phase::CreateAgent);
        }
        setBusy(false);
    };
    // Listed first: an earlier attempt whose answer was lost, or another device, may have
    // created the assistant already.
    listAgents(generation, done, &OnboardingModel::agentsListedForCreation);
}

void OnboardingModel::agentsListedForCreation(const QList<Agent>& agents, const QUuid& generation,
                                              const Done& done)
{
    // The whole load path is taken instead of using this list, because agentsArrived also settles
    // the stored key and starts the lifecycle poll.
    if (assistantAgent(agents))
        return loadAgents(generation, done);

    const QString keyRecord = firstAgentKey();
    // An empty stored text is no key: the service could not tell two creations apart by it.
    QString key = m_defaults.string(keyRecord).value_or(QString());
    // A stored key from an earlier attempt is reused, so the service can recognise the repeated
    // request. A new one is made only when there is none.
    if (key.isEmpty())
        key = agentKeyPrefix + uuidText(QUuid::createUuid());
    // Written before anything is sent, so a restart mid-request reuses it.
    m_defaults.setString(keyRecord, key);

    // The body is {"bundles":[]}: the list is sent empty, not left out.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("bundles"), QJsonArray{}}})
                                .toJson(QJsonDocument::Compact);
    m_loadRequest = AccountAPI::accountRequestDecoding<AgentLifecycle>(
        m_api,
        {.method = "POST", .path = StagingAPI::agentsPath, .body = body, .idempotencyKey = key},
        [this, generation, done](AccountResult<AgentLifecycle> lifecycle) {
            if (!lifecycle)
                return done(std::unexpected(std::move(lifecycle.error())));
            creationArrived(*lifecycle, generation, done);
        });
}

void OnboardingModel::creationArrived(const AgentLifecycle& lifecycle, const QUuid& generation,
                                      const Done& done)
{
    if (isStale(generation))
        return done(stopped());
    // Stricter than a poll: a fresh creation must name its agent and still be provisioning. A
    // refused answer leaves the key stored, and the next attempt lists the agents before it sends
    // that key again.
    if (!lifecycle.agent || lifecycle.state != lifecycleProvisioning)
        return done(failed(APIError::invalidResponse()));

    // Built from the answer: the new agent is the member's assistant by construction.
    setAgent(Agent{.id = lifecycle.agent->id,
                   .name = lifecycle.agent->name,
                   .runtime = QStringLiteral("assistant"),
                   .createdByCurrentUser = true,
                   .billingLocked = std::nullopt});
    const QString keyRecord = firstAgentKey();
    // Written before the key is removed. If the app stops between the two, the key is still there
    // and agentsArrived settles it on the next load.
    m_defaults.setString(keyRecord + QStringLiteral(".id"), upperUuidText(lifecycle.agent->id));
    // Confirmed: the next creation, if any, is a new one.
    m_defaults.remove(keyRecord);
    // The lifecycle is in place before the phase changes, since refreshAgentStatus needs both to
    // be provisioning before it polls.
    setLifecycle(lifecycle);
    setPhase(Phase::Provisioning);
    done({});
}

// A quiet poll: it does not set the busy flag, so a load may start while it runs. Once the state
// becomes a failure or ready, further calls do nothing.
void OnboardingModel::refreshAgentStatus()
{
    if (m_busy || m_phase != Phase::Provisioning || !m_lifecycle ||
        m_lifecycle->state != lifecycleProvisioning)
        return;
    const QUuid generation = m_generation;
    // On success lifecycleArrived has already published the answer, so only the notice of an
    // earlier failed refresh is left to clear.
    pollAgentLifecycle(generation, m_refreshRequest, [this, generation](Outcome outcome) {
        if (outcome)
            return setError(std::nullopt);
        refreshFailed(outcome.error(), generation);
    });
}

void OnboardingModel::refreshFailed(const AccountFailure& failure, const QUuid& generation)
{
    // A lost sign-in is the one refresh failure that leaves the provisioning phase. handleFailure
    // raises the signed-out flag and ignores the call if the run is stale.
    if (const auto* error = std::get_if<AccountRequestError>(&failure);
        error && error->status == 401)
        return handleFailure(failure, generation, Phase::Failure);
    if (std::holds_alternative<RequestCancelled>(failure) || isStale(generation))
        return;
    // The last known lifecycle stays on screen; only the notice changes.
    setError(refreshFailedError);
}

void OnboardingModel::retryAgent()
{
    // A terminal failure is not accepted here, nor is an agent that is still provisioning.
    if (m_busy || !m_agent || !m_lifecycle || m_lifecycle->state != lifecycleRetryableFailure)
        return;
    setBusy(true);
    setError(std::nullopt);
    const QUuid generation = m_generation;

    Done done = [this, generation](Outcome outcome) {
        // The lifecycle keeps its failed state, so the member can retry again.
        if (!outcome)
            handleFailure(outcome.error(), generation, Phase::Provisioning);
        setBusy(false);
    };
    // No body at all: an empty one would still bring a "Content-Type".
    m_loadRequest = AccountAPI::accountRequestDecoding<AgentLifecycle>(
        m_api,
        {.method = "POST",
         .path = StagingAPI::lifecyclePath(m_agent->id).appending(u"/retry"),
         .body = std::nullopt},
        [this, generation, done](AccountResult<AgentLifecycle> lifecycle) {
            if (!lifecycle)
                return done(std::unexpected(std::move(lifecycle.error())));
            retryArrived(*lifecycle, generation, done);
        });
}

void OnboardingModel::retryArrived(const AgentLifecycle& lifecycle, const QUuid& generation,
                                   const Done& done)
{
    if (isStale(generation))
        return done(stopped());
    // A retry that worked puts the agent back into provisioning, which also makes
    // refreshAgentStatus poll again. Any other state is refused and the failed lifecycle stays.
    if (lifecycle.state != lifecycleProvisioning)
        return done(failed(APIError::invalidResponse()));
    // An answer that names no agent is about the one asked for.
    if (!m_agent || (lifecycle.agent && lifecycle.agent->id != m_agent->id))
        return done(failed(APIError::invalidResponse()));
    setLifecycle(lifecycle);
    setPhase(Phase::Provisioning);
    done({});
}

// Once an introduction exists, later calls return it unchanged, even with different answers. It is
// held until finishFirstConversation clears it or a load replaces it with the stored one.
OnboardingIntroduction OnboardingModel::saveIntroduction(const FirstConversationAnswers& answers)
{
    // One introduction, with one id, for one first conversation.
    if (m_introduction)
        return *m_introduction;
    OnboardingIntroduction introduction(answers);
    // Stored before it is published, so a restart finds it through storedIntroduction, which
    // decodes this same JSON.
    m_defaults.setString(
        firstAgentKey() + QStringLiteral(".introduction"),
        QString::fromUtf8(QJsonDocument(introduction.toJson()).toJson(QJsonDocument::Compact)));
    setIntroduction(introduction);
    return introduction;
}

// Removing the ".id" record is what makes the next load end at ready instead of the first
// conversation. With the introduction gone too, saveIntroduction would build a new one.
void OnboardingModel::finishFirstConversation()
{
    const QString keyRecord = firstAgentKey();
    m_defaults.remove(keyRecord + QStringLiteral(".id"));
    m_defaults.remove(keyRecord + QStringLiteral(".introduction"));
    setIntroduction(std::nullopt);
    setPhase(Phase::Ready);
}

// ---------------------------------------------------------------------------------------
// Workspace choice and creation

void OnboardingModel::afterAccess(const AccountResult<QByteArray>& answer,
                                  const QString& failureText)
{
    // The text is the caller's, naming the action that failed; the failure's own details are not
    // shown. Clearing the pending value lets the member choose again.
    if (!answer) {
        setAccessError(failureText);
        setAccessPending(std::nullopt);
        return;
    }
    // While a load runs this one returns at once, and the pending access clears without
    // a fresh load.
    loadOnboarding([this] { setAccessPending(std::nullopt); });
}

// The pending value is a lock shared with startNewWorkspace, so one switch runs at a time. It
// holds the id asked for, which lets a view mark that entry, and after a success it stays set
// through the reload.
void OnboardingModel::selectWorkspace(const QString& organizationId)
{
    if (m_accessPending)
        return;
    setAccessPending(organizationId);
    setAccessError(std::nullopt);
    m_accessRequest = AccountAPI::accountRequest(
        m_api,
        {.method = "POST",
         .path = AccountAPI::setActiveOrganizationPath,
         .json = QJsonObject{{QStringLiteral("organizationId"), organizationId}}},
        [this](AccountResult<QByteArray> answer) { afterAccess(answer, workspaceNotOpenedError); });
}

void OnboardingModel::startNewWorkspace()
{
    if (m_accessPending)
        return;
    // A fixed marker takes the place of a workspace id, since the new workspace has none yet.
    setAccessPending(newWorkspaceAccess);
    setAccessError(std::nullopt);
    m_accessRequest =
        AccountAPI::accountRequest(m_api, {.method = "POST", .path = AccountAPI::newWorkspacePath},
                                   [this](AccountResult<QByteArray> answer) {
                                       afterAccess(answer, workspaceNotStartedError);
                                   });
}

// Submits the name held in m_workspaceName, so the view must set that first. A failure returns to
// the form, unlike the same step inside a load, whose own handler reports a failure under the
// failure phase.
void OnboardingModel::submitWorkspace()
{
    if (m_busy)
        return;
    setBusy(true);
    setError(std::nullopt);
    const QUuid generation = m_generation;
    submitWorkspaceStep(generation, [this, generation](Outcome outcome) {
        if (!outcome)
            handleFailure(outcome.error(), generation, Phase::WorkspaceForm);
        setBusy(false);
    });
}

// Checks the name, records the mutation and sends it. A refused name ends with an empty outcome,
// not a failure, so the caller's handler does not replace the specific error set here.
void OnboardingModel::submitWorkspaceStep(const QUuid& generation, const Done& done)
{
    const QString name = normalizedWorkspaceName(m_workspaceName);
    // A refused name sends nothing and keeps what the member typed.
    if (name.isEmpty()) {
        setPhase(Phase::WorkspaceForm);
        setError(emptyNameError);
        return done({});
    }
    // Counted after normalising, so surplus white space does not use up the limit.
    if (scalarCount(name) > maxWorkspaceNameLength) {
        setPhase(Phase::WorkspaceForm);
        setError(longNameError);
        return done({});
    }
    // The field now shows the name exactly as it is sent.
    setWorkspaceName(name);

    // The same name keeps its mutation id, so a retry cannot create a second workspace.
    if (!m_mutation || m_mutation->organizationName != name)
        m_mutation = WorkspaceMutation{QUuid::createUuid(), name};
    // A copy for the answer to be checked against, since m_mutation may be replaced before it
    // arrives.
    const QUuid sent = m_mutation->mutationId;
    // Encoded once: the stored record and the request body are the same bytes.
    const QByteArray body = m_mutation->encoded();
    // Stored before sending: after a restart, resolveWorkspace finds the record and submits the
    // same id and name again.
    m_defaults.setString(workspaceDraftKey(), QString::fromUtf8(body));
    setPhase(Phase::Loading);

    m_loadRequest = AccountAPI::accountRequestDecoding<WorkspaceCompletion>(
        m_api,
        {.method = "POST", .path = AccountAPI::organizationOnboardingCompletePath, .body = body},
        [this, sent, generation, done](AccountResult<WorkspaceCompletion> answer) {
            completionArrived(std::move(answer), sent, generation, done);
        });
}

void OnboardingModel::completionArrived(AccountResult<WorkspaceCompletion> answer,
                                        const QUuid& sent, const QUuid& generation,
                                        const Done& done)
{
    // This applies to a success too. The draft then stays stored, and the next load that gets an
    // identity removes it.
    if (isStale(generation))
        return done(stopped());
    if (answer) {
        // Confirmed only by the mutation that was sent, and only when completed.
        if (answer->mutationId == sent && answer->state == WorkspaceResolution::completedState) {
            m_defaults.remove(workspaceDraftKey());
            return confirmedWorkspace(generation, done);
        }
        // Turned into a failure, so an answer for another mutation or in another state takes the
        // same path as a failed request.
        answer = std::unexpected(AccountFailure(APIError::invalidResponse()));
    }
    const AccountFailure& failure = answer.error();
    // Only a conflict asks the service again. Other failures go straight to the form.
    if (const auto* conflict = std::get_if<AccountRequestError>(&failure);
        conflict && conflict->status == 409)
        return reresolveAfterConflict(*conflict, generation, done);
    // The mutation and its record stay for the next submission of the same name.
    handleFailure(failure, generation, Phase::WorkspaceForm);
    // The failure is already reported. Handing it on as well would let a load's handler put the
    // failure phase in place of the form.
    done({});
}

// A conflict may mean the workspace was created after all: the service is asked how it
// stands before anything else is sent.
void OnboardingModel::reresolveAfterConflict(const AccountRequestError& conflict,
                                             const QUuid& generation, const Done& done)
{
    m_loadRequest = AccountAPI::accountRequestDecoding<WorkspaceResolution>(
        m_api, {.path = AccountAPI::organizationOnboardingPath},
        [this, conflict, generation, done](AccountResult<WorkspaceResolution> resolution) {
            // Left to the handler of the run: a load shows its failure phase, a submission the
            // form.
            if (!resolution)
                return done(std::unexpected(std::move(resolution.error())));
            if (isStale(generation))
                return done(stopped());
            // The conflict came from a workspace that exists by now, so the run goes on as after a
            // confirmed creation.
            if (resolution->state == WorkspaceResolution::completedState) {
                m_defaults.remove(workspaceDraftKey());
                return confirmedWorkspace(generation, done);
            }
            // Still unfinished, so the member sees the original conflict. The status is written
            // out because completionArrived comes here for a 409 only, and the draft stays for
            // another try.
            handleFailure(AccountRequestError{409, conflict.code, conflict.type, conflict.detail},
                          generation, Phase::WorkspaceForm);
            done({});
        });
}

void OnboardingModel::confirmedWorkspace(const QUuid& generation, const Done& done)
{
    // Failures from here on are the load's, not the creation's: the workspace exists.
    Done handled = [this, generation, done](Outcome outcome) {
        if (!outcome)
            handleFailure(outcome.error(), generation, Phase::Failure);
        // Empty even after a failure. Otherwise the handler in submitWorkspace would run next and
        // move the member from the failure phase back to the form.
        done({});
    };
    m_loadRequest = AccountAPI::accountRequestDecoding<std::optional<Identity>>(
        m_api, {.path = StagingAPI::mePath},
        [this, generation, handled](AccountResult<std::optional<Identity>> me) {
            if (!me)
                return handled(std::unexpected(std::move(me.error())));
            // Must come before loadAgents, whose record keys contain the workspace id from this
            // identity.
            setIdentity(*me);
            if (isStale(generation))
                return handled(stopped());
            loadAgents(generation, handled);
        });
}

// ---------------------------------------------------------------------------------------
// Values for the view

QVariant OnboardingModel::identityForView() const
{
    // An invalid QVariant, not an empty map, so a view can test whether there is an identity at
    // all.
    if (!m_identity)
        return {};
    QVariantMap user{{QStringLiteral("id"), m_identity->user.id},
                     {QStringLiteral("name"), m_identity->user.name},
                     {QStringLiteral("email"), m_identity->user.email}};
    // Absent members are left out of the map; the view must expect the key to be missing.
    if (m_identity->user.timezone)
        user.insert(QStringLiteral("timezone"), *m_identity->user.timezone);
    if (m_identity->user.image)
        user.insert(QStringLiteral("image"), *m_identity->user.image);
    QVariantMap map{
        {QStringLiteral("user"), user},
        {QStringLiteral("activeOrganization"), organizationMap(m_identity->activeOrganization)}};
    // The role is lifted out of the membership to the top level of the map.
    if (m_identity->membership)
        map.insert(QStringLiteral("role"), m_identity->membership->role);
    return map;
}

QVariant OnboardingModel::agentForView() const
{
    if (!m_agent)
        return {};
    // This id is written by uuidText, while the records use upperUuidText, so the two must not be
    // compared as exact text.
    return QVariantMap{{QStringLiteral("id"), uuidText(m_agent->id)},
                       {QStringLiteral("name"), m_agent->name},
                       {QStringLiteral("runtime"), m_agent->runtime}};
}

QVariant OnboardingModel::lifecycleForView() const
{
    if (!m_lifecycle)
        return {};
    QVariantMap map{{QStringLiteral("state"), m_lifecycle->state}};
    // The two failure keys appear together or not at all, so a view may test either one.
    if (m_lifecycle->failure) {
        map.insert(QStringLiteral("failureTitle"), m_lifecycle->failure->title);
        map.insert(QStringLiteral("failureDescription"), m_lifecycle->failure->description);
    }
    if (m_lifecycle->message)
        map.insert(QStringLiteral("message"), *m_lifecycle->message);
    return map;
}

QVariant OnboardingModel::workspaceForView() const
{
    if (!m_workspace)
        return {};
    QVariantMap map{{QStringLiteral("state"), m_workspace->state}};
    // The enumeration is given as its wire text, the same one the service sends.
    if (m_workspace->kind)
        map.insert(QStringLiteral("kind"), rawValue(*m_workspace->kind));
    if (m_workspace->defaultOrganizationName)
        map.insert(QStringLiteral("defaultOrganizationName"),
                   *m_workspace->defaultOrganizationName);
    if (m_workspace->organization)
        map.insert(QStringLiteral("organization"), organizationMap(*m_workspace->organization));
    return map;
}

QVariant OnboardingModel::errorForView() const
{
    return optionalText(m_error);
}

QVariant OnboardingModel::introductionForView() const
{
    if (!m_introduction)
        return {};
    // The map has the same members as the stored record, since both come from toJson().
    return m_introduction->toJson().toVariantMap();
}

QVariant OnboardingModel::creationFailureForView() const
{
    if (!m_creationFailure)
        return {};
    return QVariantMap{{QStringLiteral("title"), m_creationFailure->title},
                       {QStringLiteral("description"), m_creationFailure->description},
                       {QStringLiteral("retryable"), m_creationFailure->retryable}};
}

QVariant OnboardingModel::deactivatedForView() const
{
    if (!m_deactivated)
        return {};
    // This key is present whenever there is a membership, while the organization may be missing.
    QVariantMap map{{QStringLiteral("canStartWorkspace"), m_deactivated->canStartWorkspace}};
    if (m_deactivated->organization)
        map.insert(QStringLiteral("organization"), organizationMap(*m_deactivated->organization));
    return map;
}

QVariantList OnboardingModel::otherWorkspacesForView() const
{
    // Keeps the order of the service's list. The lost workspace was already taken out by
    // loadOrganizations.
    QVariantList list;
    for (const Identity::Organization& organization : m_otherWorkspaces)
        list.append(organizationMap(organization));
    return list;
}

QVariant OnboardingModel::accessPendingForView() const
{
    // Either a workspace id or the new-workspace marker, and invalid when no switch is running.
    return optionalText(m_accessPending);
}

QVariant OnboardingModel::accessErrorForView() const
{
    // Set when a switch fails and cleared when the next one starts.
    return optionalText(m_accessError);
}

} // namespace VorlaCore
