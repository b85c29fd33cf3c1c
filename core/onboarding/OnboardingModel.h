#pragma once

#include "account/AccountRequestError.h"
#include "api/APIClient.h"
#include "onboarding/OnboardingWire.h"
#include "wire/Agent.h"
#include "wire/Identity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

namespace VorlaCore {

class Settings;

// The staged onboarding of a signed-in member: whether there is a workspace and an
// assistant, the creation of a new sign-up's workspace (exactly once, across failures and
// restarts, through a mutation id kept in the settings), the other workspaces when access
// is gone, and the assistant's setup. Lives on the main thread and keeps no timer.
//
// Every operation copies the generation when it starts and drops what arrives after
// cancel() renewed it; cancel() aborts nothing, so late answers still store the identity and
// release busy. Destroying the model aborts every request.
class OnboardingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariant identity READ identityForView NOTIFY identityChanged)
    Q_PROPERTY(QVariant agent READ agentForView NOTIFY agentChanged)
    Q_PROPERTY(QVariant lifecycle READ lifecycleForView NOTIFY lifecycleChanged)
    Q_PROPERTY(QVariant workspace READ workspaceForView NOTIFY workspaceChanged)
    Q_PROPERTY(
        QString workspaceName READ workspaceName WRITE setWorkspaceName NOTIFY workspaceNameChanged)
    Q_PROPERTY(QVariant error READ errorForView NOTIFY errorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged)
    Q_PROPERTY(bool settingUpWorkspace READ settingUpWorkspace NOTIFY settingUpWorkspaceChanged)
    Q_PROPERTY(QVariant introduction READ introductionForView NOTIFY introductionChanged)
    Q_PROPERTY(QVariant creationFailure READ creationFailureForView NOTIFY creationFailureChanged)
    Q_PROPERTY(QVariant deactivated READ deactivatedForView NOTIFY deactivatedChanged)
    Q_PROPERTY(bool ssoRequired READ ssoRequired NOTIFY ssoRequiredChanged)
    Q_PROPERTY(
        QVariantList otherWorkspaces READ otherWorkspacesForView NOTIFY otherWorkspacesChanged)
    Q_PROPERTY(QVariant accessPending READ accessPendingForView NOTIFY accessPendingChanged)
    Q_PROPERTY(QVariant accessError READ accessErrorForView NOTIFY accessErrorChanged)

public:
    enum class Phase {
        Loading,
        WorkspaceChoice,
        WorkspaceForm,
        CreateAgent,
        CreatingAgent,
        Provisioning,
        FirstConversation,
        Ready,
        Failure,
        AccessLost,
    };
    Q_ENUM(Phase)

    static inline const QString workspaceDraftKeyPrefix =
        QStringLiteral("vorla.staging2.workspace.");
    static inline const QString firstAgentKeyPrefix = QStringLiteral("vorla.staging2.first-agent.");
    static inline const QString newWorkspaceAccess = QStringLiteral("new");

    static inline const QString emptyNameError = QStringLiteral("Enter a workspace name.");
    static inline const QString longNameError = QStringLiteral("Use 128 characters or fewer.");
    static inline const QString workspaceNotCreatedError =
        QStringLiteral("Your workspace could not be created. Try again.");
    static inline const QString workspaceNotOpenedError =
        QStringLiteral("That workspace didn\u2019t open. Try again.");
    static inline const QString workspaceNotStartedError =
        QStringLiteral("Your workspace couldn\u2019t be started. Try again.");
    static inline const QString refreshFailedError =
        QStringLiteral("The latest agent status couldn\u2019t be refreshed. Your last known setup "
                       "progress is still shown.");
    // "create-agent_" and a lower-case UUID: 49 characters.
    static inline const QString agentKeyPrefix = QStringLiteral("create-agent_");
    // Unicode scalar values a workspace name may have.
    static constexpr qsizetype maxWorkspaceNameLength = 128;

    // Reads nothing and sends nothing until an operation is called.
    OnboardingModel(APIClient& api, Settings& defaults, QObject* parent = nullptr);
    ~OnboardingModel() override;

    Phase phase() const { return m_phase; }
    const std::optional<Identity>& identity() const { return m_identity; }
    const std::optional<Agent>& agent() const { return m_agent; }
    const std::optional<AgentLifecycle>& lifecycle() const { return m_lifecycle; }
    const std::optional<WorkspaceResolution>& workspace() const { return m_workspace; }
    const QString& workspaceName() const { return m_workspaceName; }
    // A failure may have an empty sentence: absent and "" are different.
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool signedOut() const { return m_signedOut; }
    bool settingUpWorkspace() const { return m_settingUpWorkspace; }
    const std::optional<OnboardingIntroduction>& introduction() const { return m_introduction; }
    const std::optional<AgentCreationFailure>& creationFailure() const { return m_creationFailure; }
    const std::optional<DeactivatedMembership>& deactivated() const { return m_deactivated; }
    bool ssoRequired() const { return m_ssoRequired; }
    const QList<Identity::Organization>& otherWorkspaces() const { return m_otherWorkspaces; }
    const std::optional<QString>& accessPending() const { return m_accessPending; }
    const std::optional<QString>& accessError() const { return m_accessError; }
    const std::optional<QString>& userID() const { return m_userID; }
    const QUuid& generation() const { return m_generation; }
    const std::optional<WorkspaceMutation>& mutation() const { return m_mutation; }

    // Edited by the view's name field.
    void setWorkspaceName(const QString& name);

    // The keys of the settings records, built from the current user and active workspace on
    // every use; a missing one contributes an empty segment.
    QString workspaceDraftKey() const;
    QString firstAgentKey() const;

    // Finds the member's state and ends in the phase it calls for. `finished` runs when this
    // load has ended, at once when a load was already running.
    void loadOnboarding(std::function<void()> finished);
    Q_INVOKABLE void loadOnboarding() { loadOnboarding(std::function<void()>{}); }
    // Makes one of the member's other workspaces the active one, then loads again.
    Q_INVOKABLE void selectWorkspace(const QString& organizationId);
    // Asks for a new workspace after a deactivated membership, then loads again.
    Q_INVOKABLE void startNewWorkspace();
    // Validates workspaceName and creates the workspace under it.
    Q_INVOKABLE void submitWorkspace();
    // Creates the member's first assistant exactly once: the idempotency key is stored before
    // every attempt and dropped only once the agent is known to exist.
    Q_INVOKABLE void createAgent();
    // Asks once more how the agent's setup stands. The host repeats it while provisioning.
    Q_INVOKABLE void refreshAgentStatus();
    // Asks the service to try a failed setup again.
    Q_INVOKABLE void retryAgent();
    // The first conversation's introduction: the one already kept, else a new one made from
    // `answers` and stored until the first conversation ends.
    OnboardingIntroduction saveIntroduction(const FirstConversationAnswers& answers);
    // Ends the first conversation and forgets what was kept for it.
    Q_INVOKABLE void finishFirstConversation();
    // Makes the results of every operation under way stale. Aborts nothing.
    Q_INVOKABLE void cancel();

signals:
    void phaseChanged();
    void identityChanged();
    void agentChanged();
    void lifecycleChanged();
    void workspaceChanged();
    void workspaceNameChanged();
    void errorChanged();
    void busyChanged();
    void signedOutChanged();
    void settingUpWorkspaceChanged();
    void introductionChanged();
    void creationFailureChanged();
    void deactivatedChanged();
    void ssoRequiredChanged();
    void otherWorkspacesChanged();
    void accessPendingChanged();
    void accessErrorChanged();

private:
    using Outcome = AccountResult<void>;
    using Done = std::function<void(Outcome)>;
    using Signal = void (OnboardingModel::*)();

    // The one setter: stores and notifies only when the value changes.
    template <typename T>
    void assign(T& field, T value, Signal changed);

    void setPhase(Phase phase);
    void setIdentity(std::optional<Identity> identity);
    void setAgent(std::optional<Agent> agent);
    void setLifecycle(std::optional<AgentLifecycle> lifecycle);
    void setWorkspace(std::optional<WorkspaceResolution> workspace);
    void setError(std::optional<QString> error);
    void setBusy(bool busy);
    void setSignedOut(bool signedOut);
    void setSettingUpWorkspace(bool settingUp);
    void setIntroduction(std::optional<OnboardingIntroduction> introduction);
    void setCreationFailure(std::optional<AgentCreationFailure> failure);
    void setDeactivated(std::optional<DeactivatedMembership> deactivated);
    void setSsoRequired(bool required);
    void setOtherWorkspaces(QList<Identity::Organization> workspaces);
    void setAccessPending(std::optional<QString> pending);
    void setAccessError(std::optional<QString> error);

    // The check after every answer: the run was abandoned when the generation moved on.
    bool isStale(const QUuid& generation) const { return generation != m_generation; }
    static Outcome stopped();

    void identityFailed(const AccountFailure& failure, const QUuid& generation, const Done& done);
    void readSignupSession(const QUuid& generation, const Done& done);
    void resolveWorkspace(const QUuid& generation, const Done& done);
    void loadAccessLost(const AccountRequestError& problem, const QUuid& generation,
                        const Done& done);
    void loadOrganizations(const DeactivatedMembership& membership, const QUuid& generation,
                           const Done& done);
    void loadAgents(const QUuid& generation, const Done& done);
    // GET of the agents; a failure or a stale answer ends in `done`, a list goes to `then`.
    void listAgents(const QUuid& generation, const Done& done,
                    void (OnboardingModel::*then)(const QList<Agent>&, const QUuid&, const Done&));
    void agentsArrived(const QList<Agent>& agents, const QUuid& generation, const Done& done);
    // Asks once how far the agent's setup has come; `slot` holds the request for the
    // operation that runs it.
    void pollAgentLifecycle(const QUuid& generation, RequestHandle& slot, const Done& done);
    void lifecycleArrived(AgentLifecycle lifecycle, const QUuid& generation, const Done& done);
    void submitWorkspaceStep(const QUuid& generation, const Done& done);
    void completionArrived(AccountResult<WorkspaceCompletion> answer, const QUuid& sent,
                           const QUuid& generation, const Done& done);
    void reresolveAfterConflict(const AccountRequestError& conflict, const QUuid& generation,
                                const Done& done);
    void confirmedWorkspace(const QUuid& generation, const Done& done);
    void handleFailure(const AccountFailure& failure, const QUuid& generation, Phase phase);
    void agentsListedForCreation(const QList<Agent>& agents, const QUuid& generation,
                                 const Done& done);
    void creationArrived(const AgentLifecycle& lifecycle, const QUuid& generation,
                         const Done& done);
    void refreshFailed(const AccountFailure& failure, const QUuid& generation);
    void retryArrived(const AgentLifecycle& lifecycle, const QUuid& generation, const Done& done);
    void afterAccess(const AccountResult<QByteArray>& answer, const QString& failureText);

    std::optional<WorkspaceMutation> storedMutation() const;
    std::optional<OnboardingIntroduction> storedIntroduction() const;

    QVariant identityForView() const;
    QVariant agentForView() const;
    QVariant lifecycleForView() const;
    QVariant workspaceForView() const;
    QVariant errorForView() const;
    QVariant introductionForView() const;
    QVariant creationFailureForView() const;
    QVariant deactivatedForView() const;
    QVariantList otherWorkspacesForView() const;
    QVariant accessPendingForView() const;
    QVariant accessErrorForView() const;

    Phase m_phase = Phase::Loading;
    std::optional<Identity> m_identity;
    std::optional<Agent> m_agent;
    std::optional<AgentLifecycle> m_lifecycle;
    std::optional<WorkspaceResolution> m_workspace;
    QString m_workspaceName;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_signedOut = false;
    bool m_settingUpWorkspace = false;
    std::optional<OnboardingIntroduction> m_introduction;
    std::optional<AgentCreationFailure> m_creationFailure;
    std::optional<DeactivatedMembership> m_deactivated;
    bool m_ssoRequired = false;
    QList<Identity::Organization> m_otherWorkspaces;
    std::optional<QString> m_accessPending;
    std::optional<QString> m_accessError;
    APIClient& m_api;
    Settings& m_defaults;
    std::optional<QString> m_userID;
    QUuid m_generation = QUuid::createUuid();
    std::optional<WorkspaceMutation> m_mutation;

    // One request slot per operation that may overlap another: a reassigned handle aborts its
    // request and never calls back. The load, the submission, the agent creation and the retry
    // share one, as busy keeps them apart; the access requests and the refresh, which hold no
    // busy, have their own.
    RequestHandle m_loadRequest;
    RequestHandle m_accessRequest;
    RequestHandle m_refreshRequest;
};

// The workspace name as submitted: split at Unicode white space, empty pieces dropped, the
// rest joined with one space.
QString normalizedWorkspaceName(const QString& name);
// The number of Unicode scalar values (code points) of `text`.
qsizetype scalarCount(const QString& text);

} // namespace VorlaCore
