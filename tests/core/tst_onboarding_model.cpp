/*
 * Drives an onboarding model against a scripted HTTP service and a settings file in a temporary
 * directory, then checks the phase reached, the errors shown, the requests sent and the records
 * left in the settings. A test builds its own harness, scripts the answers, starts an operation
 * and runs the event loop until the model is idle, since answers arrive asynchronously. Restarts
 * are played by seeding the settings file, and cancellations by delaying answers. Settings keys
 * contain the user and organization ids, so a seeded key has to match the ids in the scripted
 * answers.
 */
#include "onboarding/OnboardingModel.h"

#include "account/CustomerError.h"
#include "config/Settings.h"
#include "text/StrictText.h"

#include "FakeService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace VorlaCore;
using namespace VorlaTest;

using Phase = OnboardingModel::Phase;

namespace {

const QByteArray mePath = "/api/v1/me";
const QByteArray sessionPath = "/api/auth/get-session";
const QByteArray resolutionPath = "/api/v1/signup/organization-onboarding";
const QByteArray completePath = "/api/v1/signup/organization-onboarding/complete";
const QByteArray deactivatedPath = "/api/v1/me/deactivated-membership";
const QByteArray newWorkspacePath = "/api/v1/me/deactivated-membership/new-workspace";
const QByteArray listPath = "/api/auth/organization/list";
const QByteArray setActivePath = "/api/auth/organization/set-active";
const QByteArray agentsPath = "/api/v1/agents";

const QUuid agentId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid otherAgentId =
    QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
// Spells out agentId in lower case. The two must change together, or the lifecycle routes stop
// matching the agent in the listings.
const QByteArray lifecyclePath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/lifecycle";
// Kept in upper case because the model sends mutation ids that way, and
// restartSubmitsTheStoredMutation compares the sent text with this one directly.
const QString seededMutation = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The default ids, user-1 and org-1, are the ones built into agentKey and the other seeded keys.
// Changing them here without changing those keys would make the seeded records invisible to the
// model.
QJsonObject identityJson(const QString& user = QStringLiteral("user-1"),
                         const QString& organization = QStringLiteral("org-1"))
{
    return {{"user", QJsonObject{{"id", user}, {"name", "Sam"}, {"email", "sam@example.com"}}},
            {"activeOrganization", QJsonObject{{"id", organization}, {"name", "Bakery"}}},
            {"membership", QJsonObject{{"role", "owner"}}}};
}

ScriptedResponse meOk()
{
    return ScriptedResponse::json(200, compact(identityJson()));
}

// The type is what separates answers of equal status: the same 403 leads to sign-up, lost access,
// organization sign-on or a plain failure depending on this text.
ScriptedResponse problem(int status, const QString& type)
{
    return ScriptedResponse::json(status, compact(QJsonObject{{"type", type}}));
}

// Both flags are left out of the JSON when not given, so a test can tell "not stated" from an
// explicit false. That matters when the model picks the member's own assistant over one of
// unstated creator.
QJsonObject agentJson(const QUuid& id, std::optional<bool> mine = std::nullopt,
                      std::optional<bool> locked = std::nullopt)
{
    QJsonObject agent{{"id", uuidText(id)}, {"name", "Vorla"}, {"runtime", "assistant"}};
    if (mine)
        agent.insert("createdByCurrentUser", *mine);
    if (locked)
        agent.insert("billingLocked", *locked);
    return agent;
}

// The listing is a bare array at the top level, so compact(), which takes an object, does not fit
// here.
ScriptedResponse agentsOk(const QJsonArray& agents)
{
    return ScriptedResponse::json(200, QJsonDocument(agents).toJson(QJsonDocument::Compact));
}

// Passing nullopt for the agent leaves it out of the body, which the model accepts for some
// answers and rejects for others. Leaving the argument out names agentId.
ScriptedResponse lifecycleOk(const QString& state, std::optional<QUuid> named = agentId)
{
    QJsonObject body{{"state", state}};
    if (named)
        body.insert("agent", QJsonObject{{"id", uuidText(*named)}, {"name", "Vorla"}});
    // Matches "retryable-failure" and "terminal-failure" alike, so both carry a title and
    // description, while "ready" and "provisioning" carry none.
    if (state.endsWith(QStringLiteral("failure")))
        body.insert("failure", QJsonObject{{"title", "T"}, {"description", "D"}});
    return ScriptedResponse::json(200, compact(body));
}

// An empty kind is left out of the body. The default name behaves differently: nullopt leaves it
// out, but an empty text is sent as "", and a row of loadEnds relies on that difference.
ScriptedResponse resolutionOk(const QString& state, const QString& kind,
                              std::optional<QString> defaultName = QStringLiteral("Sam's Bakery"))
{
    QJsonObject body{{"state", state}};
    if (!kind.isEmpty())
        body.insert("kind", kind);
    if (defaultName)
        body.insert("defaultOrganizationName", *defaultName);
    return ScriptedResponse::json(200, compact(body));
}

// The session's user differs from user-1 of the identity answer. Tests that go through sign-up
// therefore find their draft under the key ending in user-9.
ScriptedResponse sessionOk(const QString& user = QStringLiteral("user-9"))
{
    return ScriptedResponse::json(
        200,
        compact(QJsonObject{
            {"user", QJsonObject{{"id", user}, {"name", "Sam"}, {"email", "sam@example.com"}}}}));
}

// Confirms whatever mutation was sent.
ScriptedResponse confirming(const RecordedRequest& request)
{
    // The model makes up the mutation id when it sends, so a fixed answer could not match it. The
    // id is read back from the request and echoed, since an answer with another id counts as a
    // failed creation.
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    return ScriptedResponse::json(
        200, compact(QJsonObject{{"state", "completed"},
                                 {"mutationId", sent.value("mutationId")},
                                 {"organization", QJsonObject{{"id", "org-new"}, {"name", "N"}}}}));
}

// The answers are served in order, one per request. Some tests ask more often than they list
// answers: everyLifecycleAnswerNotifies loads twice with a single answer per path and so counts on
// the last one being served again.
struct Route {
    QByteArray path;
    QList<ScriptedResponse> answers;
};
using Routes = QList<Route>;

// A member, their service and their settings file, with the model under test.
struct Harness {
    // The order of the members matters. The service must exist before the client asks for its
    // endpoint, and destruction runs in reverse, so the model goes first, then the settings, the
    // directory, the client and the service.
    FakeService service;
    APIClient client{service.endpoint()};
    QTemporaryDir dir;
    // Held by pointer because the settings file has to be written before the settings object is
    // built on its path, which can happen only in the constructor's body.
    std::unique_ptr<Settings> defaults;
    std::unique_ptr<OnboardingModel> model;

    // The argument is the whole content of the settings file, as an earlier run would have left
    // it. With empty content no file is written and the settings start from a path that does not
    // exist.
    explicit Harness(const QByteArray& settingsFile = {})
    {
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        if (!settingsFile.isEmpty()) {
            // The file object lives in this block so that it is closed, and its content flushed,
            // before the settings object is built on the same path.
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(settingsFile);
        }
        defaults = std::make_unique<Settings>(path);
        model = std::make_unique<OnboardingModel>(client, *defaults);
    }

    // Adds to the routes already set, so a test may script some paths itself and then call a
    // helper such as atCreateAgent, which adds its own.
    void routes(const Routes& routes)
    {
        // The method is derived from the path: the three listed here are posted to, the rest are
        // fetched. A POST to agentsPath or retryPath therefore has to be set through
        // service.route(), since this would register it as a GET.
        for (const Route& route : routes)
            service.routeSequence(route.path == setActivePath || route.path == newWorkspacePath ||
                                          route.path == completePath
                                      ? "POST"
                                      : "GET",
                                  route.path, route.answers);
    }

    // True once the model is idle, false if it is still busy after five seconds. The wait runs the
    // event loop, without which no answer would be delivered. It relies on loadOnboarding() being
    // busy before it returns; otherwise the wait would end at once.
    bool load()
    {
        model->loadOnboarding();
        return QTest::qWaitFor([this] { return !model->busy(); }, 5000);
    }
    // Also true for a name that fails the check, because the submission then ends without a
    // request. Callers have to look at the error or phase to learn how it went.
    bool submit()
    {
        model->submitWorkspace();
        return QTest::qWaitFor([this] { return !model->busy(); }, 5000);
    }

    // Gives "GET /api/v1/me" and the like in recorded order. Comparing the whole list proves three
    // things at once: what was sent, in which order, and that nothing else was.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const RecordedRequest& request : service.requests())
            out.append(request.method + ' ' + request.path);
        return out;
    }
    // The parsed bodies sent to completePath, oldest first. A retry shows up as a further entry,
    // so tests can compare the mutation ids of successive attempts.
    QList<QJsonObject> sentMutations() const
    {
        QList<QJsonObject> out;
        for (const RecordedRequest& request : service.requestsTo(completePath))
            out.append(QJsonDocument::fromJson(request.body).object());
        return out;
    }
    // Reads through the same settings object the model was given. Nullopt means the key is absent,
    // which is how tests prove that a record was removed rather than emptied.
    std::optional<QString> record(const QString& key) const { return defaults->string(key); }
};

QByteArray seededSettings(const QString& key, const QString& value)
{
    return compact(QJsonObject{{key, value}});
}

// Three records hang on this key. The key itself holds the idempotency key of an unconfirmed
// creation, the suffix ".id" the upper-case id of the assistant whose first conversation is still
// to come, and ".introduction" the saved answers as JSON.
const QString agentKey = QStringLiteral("vorla.staging2.first-agent.user-1.org-1");
const QByteArray retryPath = lifecyclePath + "/retry";
const QByteArray keyHeader = "Idempotency-Key";

// For operations the test has started itself. It suits those that mark the model busy, such as
// createAgent() and retryAgent(); refreshAgentStatus() does not, so waiting here would return at
// once.
bool settle(Harness& h)
{
    return QTest::qWaitFor([&h] { return !h.model->busy(); }, 5000);
}

// A member with a workspace and no assistant, waiting in createAgent.
bool atCreateAgent(Harness& h, const QList<ScriptedResponse>& listings = {agentsOk({})})
{
    // The load takes the first listing and createAgent() the next ones, since it lists again
    // before it creates. Tests that let an assistant appear in between depend on this order.
    h.routes({{mePath, {meOk()}}, {agentsPath, listings}});
    return h.load() && h.model->phase() == Phase::CreateAgent;
}

// Listing and creating share one path, so the recorded requests are told apart by their method.
QList<RecordedRequest> creations(const Harness& h)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : h.service.requestsTo(agentsPath)) {
        if (request.method == "POST")
            out.append(request);
    }
    return out;
}

// A member whose assistant is being set up, with the lifecycle answers that follow the load's.
bool atProvisioning(Harness& h, const QString& state, const QList<ScriptedResponse>& later = {})
{
    // The listing marks the assistant as the member's own. The load takes the first lifecycle
    // answer, and the later ones go to refreshes or to further loads, in the order in which their
    // requests arrive.
    h.routes({{mePath, {meOk()}},
              {agentsPath, {agentsOk({agentJson(agentId, true)})}},
              {lifecyclePath, QList<ScriptedResponse>{lifecycleOk(state)} + later}});
    // Checks the lifecycle state but not the phase. With "ready" the model has already moved on to
    // Ready, or to FirstConversation when the assistant's id was seeded.
    return h.load() && h.model->lifecycle() && h.model->lifecycle()->state == state;
}

// Sends nothing, or its request goes out ahead of the load that follows: the load's lifecycle
// request is then the only one.
int lifecycleRequestsAfterAReload(Harness& h)
{
    // The caller clears the recorded requests beforehand; otherwise the lifecycle request of the
    // load that set up the test would be counted too.
    h.load();
    return int(h.service.requestsTo(lifecyclePath).size());
}

} // namespace

// As in other data tables, these types can be column types only once the meta-type system knows
// them. The alias keeps the comma-free name that the macro needs.
Q_DECLARE_METATYPE(Routes)
Q_DECLARE_METATYPE(ScriptedResponse)
Q_DECLARE_METATYPE(std::optional<QUuid>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(AgentCreationFailure)

class TestOnboardingModel : public QObject {
    Q_OBJECT
private slots:
    void newModelHoldsNothingAndSendsNothing()
    {
        Harness h;
        const OnboardingModel& m = *h.model;
        QCOMPARE(m.phase(), Phase::Loading);
        QVERIFY(m.workspaceName().isEmpty());
        QVERIFY(m.otherWorkspaces().isEmpty());
        QVERIFY(!m.identity() && !m.agent() && !m.lifecycle() && !m.workspace() && !m.error());
        QVERIFY(!m.introduction() && !m.creationFailure() && !m.deactivated());
        QVERIFY(!m.accessPending() && !m.accessError() && !m.userID() && !m.mutation());
        QVERIFY(!m.busy() && !m.signedOut() && !m.settingUpWorkspace() && !m.ssoRequired());
        QVERIFY(!m.generation().isNull());
        // With no member known the ids in the keys are empty, which leaves a trailing dot here and
        // two dots in the first-agent key, where both user and organization are missing.
        QCOMPARE(m.workspaceDraftKey(), QStringLiteral("vorla.staging2.workspace."));
        QCOMPARE(m.firstAgentKey(), QStringLiteral("vorla.staging2.first-agent.."));
        // Runs the event loop briefly, so that a request started by the constructor would have had
        // time to reach the service before the check.
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
    }

    void keysFollowTheCurrentMember()
    {
        Harness h;
        h.routes({{mePath, {meOk()}}, {agentsPath, {agentsOk({})}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->workspaceDraftKey(), QStringLiteral("vorla.staging2.workspace.user-1"));
        QCOMPARE(h.model->firstAgentKey(),
                 QStringLiteral("vorla.staging2.first-agent.user-1.org-1"));
    }

    // Every way a load can end, with the requests it made.
    void loadEnds_data()
    {
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QList<QByteArray>>("requests");

        const auto get = [](const QByteArray& path) { return "GET " + path; };
        const QString fallback = CustomerError::connectionFallback;
        // This answer to the identity request turns the load to sign-up: it asks for the session
        // to learn the user, then for the resolution of their workspace.
        const ScriptedResponse signup =
            problem(403, QStringLiteral("urn:skelvane:problem:signup-onboarding-required"));
        // This one turns the load to lost access, which starts by asking for the deactivated
        // membership.
        const ScriptedResponse stale =
            problem(403, QStringLiteral("urn:skelvane:problem:organization-membership-stale"));

        // An agent with the runtime "worker" does not count as an assistant. The load behaves as
        // if the list were empty and asks for no lifecycle.
        QTest::newRow("no assistant agent")
            << Routes{{mePath, {meOk()}},
                      {agentsPath,
                       {agentsOk({QJsonObject{
                           {"id", uuidText(agentId)}, {"name", "Ops"}, {"runtime", "worker"}}})}}}
            << Phase::CreateAgent << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(agentsPath)};
        // A billing lock ends the load at Ready without a lifecycle request. The row after it
        // states the lock as false and does go on to ask.
        QTest::newRow("locked by billing")
            << Routes{{mePath, {meOk()}},
                      {agentsPath, {agentsOk({agentJson(agentId, true, true)})}}}
            << Phase::Ready << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(agentsPath)};
        QTest::newRow("agent provisioning")
            << Routes{{mePath, {meOk()}},
                      {agentsPath, {agentsOk({agentJson(agentId, true, false)})}},
                      {lifecyclePath, {lifecycleOk(QStringLiteral("provisioning"))}}}
            << Phase::Provisioning << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(agentsPath), get(lifecyclePath)};
        // The identity path has two answers because a completed resolution sends the load back to
        // the identity. The first refuses with sign-up required, the second succeeds, and the load
        // goes on to the agents as usual.
        QTest::newRow("sign-up, resolution completed")
            << Routes{{mePath, {signup, meOk()}},
                      {sessionPath, {sessionOk()}},
                      {resolutionPath,
                       {resolutionOk(QStringLiteral("completed"), {}, std::nullopt)}},
                      {agentsPath, {agentsOk({})}}}
            << Phase::CreateAgent << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(sessionPath), get(resolutionPath), get(mePath),
                                 get(agentsPath)};
        QTest::newRow("sign-up, existing workspace")
            << Routes{{mePath, {signup}},
                      {sessionPath, {sessionOk()}},
                      {resolutionPath,
                       {resolutionOk(QStringLiteral("pending"),
                                     QStringLiteral("work-domain-exists"))}}}
            << Phase::WorkspaceChoice << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(sessionPath), get(resolutionPath)};
        // The state is matched exactly: "complete" is not "completed", so the resolution counts as
        // open and its kind decides the phase.
        QTest::newRow("sign-up, state other than completed takes the kind")
            << Routes{{mePath, {signup}},
                      {sessionPath, {sessionOk()}},
                      {resolutionPath,
                       {resolutionOk(QStringLiteral("complete"),
                                     QStringLiteral("work-domain-exists"))}}}
            << Phase::WorkspaceChoice << std::optional<QString>()
            << QList<QByteArray>{get(mePath), get(sessionPath), get(resolutionPath)};
        // A personal workspace is submitted by the load itself under the default name. An empty
        // name fails the check before anything is sent, so no POST appears among the requests and
        // the form opens with the error.
        QTest::newRow("sign-up, personal with an empty default name")
            << Routes{{mePath, {signup}},
                      {sessionPath, {sessionOk()}},
                      {resolutionPath,
                       {resolutionOk(QStringLiteral("pending"), QStringLiteral("personal-creation"),
                                     QString())}}}
            << Phase::WorkspaceForm << std::optional(OnboardingModel::emptyNameError)
            << QList<QByteArray>{get(mePath), get(sessionPath), get(resolutionPath)};
        // An open resolution with no kind leaves nothing to choose a phase by, so the load fails
        // instead of guessing one.
        QTest::newRow("sign-up, resolution without kind")
            << Routes{{mePath, {signup}},
                      {sessionPath, {sessionOk()}},
                      {resolutionPath, {resolutionOk(QStringLiteral("pending"), {})}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(sessionPath), get(resolutionPath)};
        // Without a readable session there is no user to key the draft by, and the load stops
        // before it asks for the resolution.
        QTest::newRow("sign-up, session unreadable")
            << Routes{{mePath, {signup}}, {sessionPath, {ScriptedResponse::json(200, "{}")}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(sessionPath)};
        // The one kind of row here that also expects the signed-out flag, which the test derives
        // from this error text.
        QTest::newRow("401") << Routes{{mePath, {ScriptedResponse::json(401, "{}")}}}
                             << Phase::Failure << std::optional(CustomerError::sessionExpired)
                             << QList<QByteArray>{get(mePath)};
        QTest::newRow("429") << Routes{{mePath, {ScriptedResponse::json(429, "{}")}}}
                             << Phase::Failure << std::optional(CustomerError::rateLimited)
                             << QList<QByteArray>{get(mePath)};
        // The body is not JSON. The text shown to the customer is the fallback and takes nothing
        // from the answer.
        QTest::newRow("500") << Routes{{mePath, {ScriptedResponse::json(500, "<html>")}}}
                             << Phase::Failure << std::optional(fallback)
                             << QList<QByteArray>{get(mePath)};
        QTest::newRow("undecodable identity")
            << Routes{{mePath, {ScriptedResponse::json(200, R"({"user":{}})")}}} << Phase::Failure
            << std::optional(fallback) << QList<QByteArray>{get(mePath)};
        // With no readable problem type a 403 cannot be assigned to sign-up, sign-on or lost
        // access, so it ends as a plain failure after one request.
        QTest::newRow("403 without a JSON body")
            << Routes{{mePath, {ScriptedResponse{403, {}, "Forbidden", {}}}}} << Phase::Failure
            << std::optional(fallback) << QList<QByteArray>{get(mePath)};
        // A different type from the organization sign-on that raises the flag. This one is treated
        // as a plain failure, and the test expects ssoRequired() to stay false.
        QTest::newRow("403 home sign-on")
            << Routes{{mePath,
                       {problem(403, QStringLiteral("urn:vorla:problem:home-sso-required"))}}}
            << Phase::Failure << std::optional(fallback) << QList<QByteArray>{get(mePath)};
        // A missing membership and a null one, in the next row, come to the same end: a failure,
        // with no request for the list of workspaces.
        QTest::newRow("lost access, membership 404")
            << Routes{{mePath, {stale}}, {deactivatedPath, {ScriptedResponse::json(404, "{}")}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(deactivatedPath)};
        QTest::newRow("lost access, membership null")
            << Routes{{mePath, {stale}}, {deactivatedPath, {ScriptedResponse::json(200, "null")}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(deactivatedPath)};
        QTest::newRow("agent list unreadable")
            << Routes{{mePath, {meOk()}}, {agentsPath, {ScriptedResponse::json(500, "{}")}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(agentsPath)};
        // The same type answered to the identity request raises the sign-on flag instead, as
        // organizationSignOnIsFlagged shows. Problem types are sorted there, while the agent list
        // turns them into the fallback.
        QTest::newRow("403 from the agent list is not sorted")
            << Routes{{mePath, {meOk()}},
                      {agentsPath,
                       {problem(403,
                                QStringLiteral("urn:vorla:problem:organization-sso-required"))}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(agentsPath)};
        // The JSON is well formed, but "paused" is no state the model knows, and accepting it
        // would leave the member in a phase without a way on.
        QTest::newRow("lifecycle in an unknown state")
            << Routes{{mePath, {meOk()}},
                      {agentsPath, {agentsOk({agentJson(agentId)})}},
                      {lifecyclePath, {lifecycleOk(QStringLiteral("paused"))}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(agentsPath), get(lifecyclePath)};
        // A "ready" for some other agent must not open the app, so the id in the answer is
        // compared with the one that was asked about.
        QTest::newRow("lifecycle of another agent")
            << Routes{{mePath, {meOk()}},
                      {agentsPath, {agentsOk({agentJson(agentId)})}},
                      {lifecyclePath, {lifecycleOk(QStringLiteral("ready"), otherAgentId)}}}
            << Phase::Failure << std::optional(fallback)
            << QList<QByteArray>{get(mePath), get(agentsPath), get(lifecyclePath)};
    }
    void loadEnds()
    {
        QFETCH(Routes, routes);
        QFETCH(Phase, phase);
        QFETCH(std::optional<QString>, error);
        QFETCH(QList<QByteArray>, requests);
        Harness h;
        h.routes(routes);
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), phase);
        QCOMPARE(h.model->error(), error);
        QVERIFY(!h.model->busy());
        // Ties the flag to the error column: it must be set for an expired session and clear in
        // the remaining rows, including those that end without an error.
        QCOMPARE(h.model->signedOut(), error == CustomerError::sessionExpired);
        QVERIFY(!h.model->ssoRequired());
        QCOMPARE(h.paths(), requests);
        // A refused lifecycle answer, such as an unknown state or another agent's, must not stay
        // behind in the model once the load has failed.
        if (phase == Phase::Failure)
            QVERIFY(!h.model->lifecycle());
    }

    void loadWithAWorkspaceForgetsTheDraftAndFindsTheAgent()
    {
        const QString draftKey = QStringLiteral("vorla.staging2.workspace.user-1");
        const QString agentKey = QStringLiteral("vorla.staging2.first-agent.user-1.org-1");
        // What an interrupted earlier run leaves: a workspace draft, the key of a creation whose
        // answer was not seen, and an introduction. No ".id" record exists yet; the load is
        // expected to write it on finding the assistant.
        QJsonObject file{
            {draftKey, R"({"mutationId":"x"})"},
            {agentKey, "create-agent_0f8fad5b-d9cb-469f-a165-70867728950e"},
            {agentKey + ".introduction", R"({"id":"i1","answers":{"name":"Sam","work":"bakes"}})"}};
        Harness h(compact(file));
        // The second assistant, the member's own, wins over the first of unstated creator.
        h.routes({{mePath, {meOk()}},
                  {agentsPath, {agentsOk({agentJson(otherAgentId), agentJson(agentId, true)})}},
                  {lifecyclePath, {lifecycleOk(QStringLiteral("ready"))}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->identity()->user.id, QStringLiteral("user-1"));
        QCOMPARE(h.model->userID(), QStringLiteral("user-1"));
        QCOMPARE(h.model->agent()->id, agentId);
        QCOMPARE(h.model->introduction()->id, QStringLiteral("i1"));
        // An identity with a workspace makes the draft pointless, so the load removes it without
        // caring that its content would not decode.
        QVERIFY(!h.record(draftKey));
        // The found assistant settles the pending creation, so its key is replaced by the id
        // record checked next.
        QVERIFY(!h.record(agentKey));
        QCOMPARE(h.record(agentKey + ".id"), upperUuidText(agentId));
        // The agent was taken as this onboarding's own, so its readiness opens the first
        // conversation.
        QCOMPARE(h.model->phase(), Phase::FirstConversation);
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("ready"));
    }

    // The first column is the text seeded under the ".id" record. It decides whether a ready
    // assistant opens the first conversation or goes straight to Ready.
    void readyLifecycle_data()
    {
        QTest::addColumn<std::optional<QString>>("recorded");
        QTest::addColumn<std::optional<QUuid>>("named");
        QTest::addColumn<QString>("state");
        QTest::addColumn<Phase>("phase");
        const auto upper = std::optional(upperUuidText(agentId));
        QTest::newRow("recorded") << upper << std::optional(agentId) << QStringLiteral("ready")
                                  << Phase::FirstConversation;
        // An answer that names no agent is accepted for the one asked about; an answer that names
        // a different one is refused, as loadEnds shows.
        QTest::newRow("recorded, answer names no agent")
            << upper << std::optional<QUuid>() << QStringLiteral("ready")
            << Phase::FirstConversation;
        QTest::newRow("not recorded") << std::optional<QString>() << std::optional(agentId)
                                      << QStringLiteral("ready") << Phase::Ready;
        // The record is compared as text with the upper-case form of the id. The same id in lower
        // case does not match, so whatever writes this record has to keep to upper case.
        QTest::newRow("recorded in lower case")
            << std::optional(uuidText(agentId)) << std::optional(agentId) << QStringLiteral("ready")
            << Phase::Ready;
        QTest::newRow("another agent recorded")
            << std::optional(upperUuidText(otherAgentId)) << std::optional(agentId)
            << QStringLiteral("ready") << Phase::Ready;
        // A match alone does not open the conversation. Both kinds of failure keep the phase at
        // Provisioning, where the failure's title and description are available.
        QTest::newRow("retryable failure")
            << upper << std::optional(agentId) << QStringLiteral("retryable-failure")
            << Phase::Provisioning;
        QTest::newRow("terminal failure")
            << upper << std::optional(agentId) << QStringLiteral("terminal-failure")
            << Phase::Provisioning;
    }
    void readyLifecycle()
    {
        QFETCH(std::optional<QString>, recorded);
        QFETCH(std::optional<QUuid>, named);
        QFETCH(QString, state);
        QFETCH(Phase, phase);
        const QString key = QStringLiteral("vorla.staging2.first-agent.user-1.org-1.id");
        // Without a recorded id the harness gets empty content and so writes no file, which is not
        // the same as a record with an empty value.
        Harness h(recorded ? seededSettings(key, *recorded) : QByteArray());
        h.routes({{mePath, {meOk()}},
                  {agentsPath, {agentsOk({agentJson(agentId)})}},
                  {lifecyclePath, {lifecycleOk(state, named)}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), phase);
        QCOMPARE(h.model->lifecycle()->state, state);
        // Guards against a failure being lost in decoding, or carried over to an answer that has
        // none.
        QCOMPARE(h.model->lifecycle()->failure.has_value(), state.endsWith(u"failure"));
        QVERIFY(!h.model->error());
    }

    // Organization sign-on is an outcome of its own. The flag is raised while the phase stays at
    // Loading and no error is set, and the load stops after its first request.
    void organizationSignOnIsFlagged()
    {
        Harness h;
        h.routes({{mePath,
                   {problem(403, QStringLiteral("urn:vorla:problem:organization-sso-required"))}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), Phase::Loading);
        QVERIFY(h.model->ssoRequired());
        QVERIFY(!h.model->error());
        QCOMPARE(h.paths(), QList<QByteArray>{"GET " + mePath});
    }

    // The expected ids are in the order the service sent them. With o3 "Zeta" ahead of o1 "Alpha",
    // sorting by either id or name would break the rows.
    void lostAccessOffersTheOtherWorkspacesInSentOrder_data()
    {
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<ScriptedResponse>("list");
        QTest::addColumn<QStringList>("others");
        const QByteArray gone =
            R"({"canStartWorkspace":true,"organization":{"id":"o2","name":"Gone"}})";
        const QByteArray list =
            R"([{"id":"o3","name":"Zeta"},{"id":"o2","name":"Gone"},{"id":"o1","name":"Alpha"}])";
        // The membership names o2, the workspace that was lost, so it is taken out and o3 and o1
        // remain.
        QTest::newRow("membership's workspace left out")
            << gone << ScriptedResponse::json(200, list) << QStringList{"o3", "o1"};
        QTest::newRow("only the membership's workspace")
            << gone << ScriptedResponse::json(200, R"([{"id":"o2","name":"Gone"}])")
            << QStringList{};
        // With no organization in the membership there is nothing to take out, so o2 stays in the
        // list.
        QTest::newRow("membership without workspace keeps all")
            << QByteArray(R"({"canStartWorkspace":false})") << ScriptedResponse::json(200, list)
            << QStringList{"o3", "o2", "o1"};
        // Losing the list does not fail the load. The member still reaches AccessLost, with no
        // error and nothing to switch to; a null list in the next row ends the same way.
        QTest::newRow("list unreadable")
            << gone << ScriptedResponse::json(500, "{}") << QStringList{};
        QTest::newRow("list null") << gone << ScriptedResponse::json(200, "null") << QStringList{};
    }
    void lostAccessOffersTheOtherWorkspacesInSentOrder()
    {
        QFETCH(QByteArray, membership);
        QFETCH(ScriptedResponse, list);
        QFETCH(QStringList, others);
        Harness h;
        // This type leads to lost access just as the stale membership used in other tests does.
        h.routes(
            {{mePath,
              {problem(403, QStringLiteral("urn:skelvane:problem:organization-context-required"))}},
             {deactivatedPath, {ScriptedResponse::json(200, membership)}},
             {listPath, {list}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), Phase::AccessLost);
        QVERIFY(!h.model->error());
        // Decodes the same bytes independently and compares the whole value, so a row without an
        // organization is covered along with the others.
        QCOMPARE(h.model->deactivated(), decodeBody<DeactivatedMembership>(membership).value());
        QStringList ids;
        for (const auto& organization : h.model->otherWorkspaces())
            ids.append(organization.id);
        QCOMPARE(ids, others);
    }

    // The draft and the resolution both offer a name, "Own Bakery" and "Sam's Bakery". The draft
    // must win, since it holds what the member chose earlier.
    void existingWorkspaceOffersTheStoredName()
    {
        const QString record = QString::fromUtf8(
            compact({{"mutationId", seededMutation}, {"organizationName", "Own Bakery"}}));
        Harness h(seededSettings(QStringLiteral("vorla.staging2.workspace.user-9"), record));
        h.routes(
            {{mePath,
              {problem(403, QStringLiteral("urn:skelvane:problem:signup-onboarding-required"))}},
             {sessionPath, {sessionOk()}},
             {resolutionPath,
              {resolutionOk(QStringLiteral("pending"), QStringLiteral("work-domain-exists"))}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), Phase::WorkspaceChoice);
        QCOMPARE(h.model->userID(), QStringLiteral("user-9"));
        // The identity request was refused, so there is no identity. The user id comes from the
        // session instead, and with it the key of the draft.
        QVERIFY(!h.model->identity());
        QVERIFY(h.model->settingUpWorkspace());
        QCOMPARE(h.model->workspace()->kind, WorkspaceResolution::Kind::Existing);
        QCOMPARE(h.model->workspaceName(), QStringLiteral("Own Bakery"));
        QCOMPARE(h.model->mutation(), (WorkspaceMutation{QUuid::fromString(seededMutation),
                                                         QStringLiteral("Own Bakery")}));
    }

    // A draft that cannot be decoded must neither fail the load nor be deleted. The model goes on
    // as if there were none and takes the name the service suggests.
    void corruptDraftIsAbsentAndKept()
    {
        const QString key = QStringLiteral("vorla.staging2.workspace.user-9");
        Harness h(seededSettings(key, QStringLiteral(R"({"mutationId":"not-a-uuid"})")));
        h.routes(
            {{mePath,
              {problem(403, QStringLiteral("urn:skelvane:problem:signup-onboarding-required"))}},
             {sessionPath, {sessionOk()}},
             {resolutionPath,
              {resolutionOk(QStringLiteral("pending"), QStringLiteral("work-domain-exists"))}}});
        QVERIFY(h.load());
        QVERIFY(!h.model->mutation());
        QCOMPARE(h.model->workspaceName(), QStringLiteral("Sam's Bakery"));
        // Compared as text to show that the load left the record exactly as it found it.
        QCOMPARE(h.record(key), QStringLiteral(R"({"mutationId":"not-a-uuid"})"));
    }

    // A creation cut off by a restart is sent again by the load itself, without a call to
    // submitWorkspace(), because the resolution is still open and of the personal kind.
    void restartSubmitsTheStoredMutation()
    {
        const QString key = QStringLiteral("vorla.staging2.workspace.user-9");
        const QString record = QString::fromUtf8(
            compact({{"mutationId", seededMutation}, {"organizationName", "Seeded"}}));
        Harness h(seededSettings(key, record));
        h.routes(
            {{mePath,
              {problem(403, QStringLiteral("urn:skelvane:problem:signup-onboarding-required"))}},
             {sessionPath, {sessionOk()}},
             {resolutionPath,
              {resolutionOk(QStringLiteral("pending"), QStringLiteral("personal-creation"))}},
             {completePath, {ScriptedResponse::json(503, "{}")}}});
        QVERIFY(h.load());
        const QList<RecordedRequest> sent = h.service.requestsTo(completePath);
        QCOMPARE(sent.size(), 1);
        // The stored record and the request body are the same bytes, so a repeated submission is
        // the very request made before the restart.
        QCOMPARE(sent.first().body, h.record(key)->toUtf8());
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(h.sentMutations().first().value("mutationId").toString(), seededMutation);
        QCOMPARE(h.model->workspaceName(), QStringLiteral("Seeded"));
        // A failed creation inside a load still shows the creation's form.
        QCOMPARE(h.model->phase(), Phase::WorkspaceForm);
        QCOMPARE(h.model->error(), OnboardingModel::workspaceNotCreatedError);
    }

    void namesAreNormalized_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("runs of white space")
            << QStringLiteral("  Sam \t  Bakery\n") << QStringLiteral("Sam Bakery");
        // White space here means the Unicode kind: U+00A0, U+3000, U+2028 and U+202F all count.
        // The run of two in the middle becomes one plain space, and those at the ends disappear.
        QTest::newRow("no-break and ideographic spaces")
            << QStringLiteral("\u00A0Sam\u3000\u2028Bakery\u202F") << QStringLiteral("Sam Bakery");
        QTest::newRow("only white space") << QStringLiteral(" \n\r\n ") << QString();
        // This letter takes two UTF-16 units. Going through the text unit by unit must not split
        // or drop them.
        QTest::newRow("astral letters kept")
            << QStringLiteral("\U0001D400 b") << QStringLiteral("\U0001D400 b");
    }
    void namesAreNormalized()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normalized);
        QCOMPARE(normalizedWorkspaceName(typed), normalized);
    }

    // The limit is 128, counted in code points after white space has been normalized. The rows
    // with combining marks and with astral letters rule out the other ways of counting.
    void submissionValidatesTheName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("sent");
        // A hundred letters to the eye, but each is an "e" plus a separate accent, which makes 200
        // code points. The name is refused, so the limit counts neither visible characters nor a
        // composed form.
        const QString combining = QString(QStringLiteral("e\u0301")).repeated(100);
        QTest::newRow("two words") << QStringLiteral("  Sam \t  Bakery\n")
                                   << std::optional<QString>() << QStringLiteral("Sam Bakery");
        QTest::newRow("blank") << QStringLiteral("  \n ")
                               << std::optional(OnboardingModel::emptyNameError) << QString();
        QTest::newRow("128 letters")
            << QString(128, u'a') << std::optional<QString>() << QString(128, u'a');
        QTest::newRow("129 letters")
            << QString(129, u'a') << std::optional(OnboardingModel::longNameError) << QString();
        QTest::newRow("100 letters with combining marks")
            << combining << std::optional(OnboardingModel::longNameError) << QString();
        // These are 256 UTF-16 units but 128 code points, and the name is accepted. A check on
        // QString::size() would refuse it.
        QTest::newRow("128 astral letters")
            << QStringLiteral("\U0001D400").repeated(128) << std::optional<QString>()
            << QStringLiteral("\U0001D400").repeated(128);
        QTest::newRow("129 astral letters")
            << QStringLiteral("\U0001D400").repeated(129)
            << std::optional(OnboardingModel::longNameError) << QString();
    }
    void submissionValidatesTheName()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, sent);
        Harness h;
        // This route needs the sent request to build its answer, so it is set as a function and
        // not through routes(). The identity and agent routes serve the load that follows a
        // confirmed creation.
        h.service.route("POST", completePath, confirming);
        h.routes({{mePath, {meOk()}}, {agentsPath, {agentsOk({})}}});
        h.model->setWorkspaceName(typed);
        QVERIFY(h.submit());
        QCOMPARE(h.model->error(), error);
        if (error) {
            QCOMPARE(h.model->phase(), Phase::WorkspaceForm);
            // The text stays as typed when the name is refused, so the member can correct it.
            // After a success it is replaced by the normalized name.
            QCOMPARE(h.model->workspaceName(), typed);
            QVERIFY(h.service.requests().isEmpty());
            // The check runs before a mutation is made or stored, so a refused name leaves no
            // draft for a later load to pick up.
            QVERIFY(!h.model->mutation());
            QVERIFY(!h.record(h.model->workspaceDraftKey()));
            return;
        }
        QCOMPARE(h.sentMutations().size(), 1);
        QCOMPARE(h.sentMutations().first().value("organizationName").toString(), sent);
        QCOMPARE(h.model->workspaceName(), sent);
        // Confirmed: the draft is gone and the agent check ran.
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
        QVERIFY(!h.record(h.model->workspaceDraftKey()));
        QCOMPARE(h.paths(),
                 (QList<QByteArray>{"POST " + completePath, "GET " + mePath, "GET " + agentsPath}));
        QCOMPARE(h.model->identity()->user.id, QStringLiteral("user-1"));
    }

    // The mutation id belongs to the normalized name. Repeating the same name keeps the id, so the
    // service can recognise the repeat, while another name is another mutation and gets a new one.
    void retriesKeepTheMutationIdOfTheSameName()
    {
        Harness h;
        h.routes({{completePath, {ScriptedResponse::json(500, "{}")}}});
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        QVERIFY(h.submit());
        QCOMPARE(h.model->phase(), Phase::WorkspaceForm);
        QCOMPARE(h.model->error(), OnboardingModel::workspaceNotCreatedError);
        // The added spaces vanish in normalization, so this is still "Bakery" and the second body
        // must carry the first id.
        h.model->setWorkspaceName(QStringLiteral(" Bakery "));
        QVERIFY(h.submit());
        h.model->setWorkspaceName(QStringLiteral("Bakehouse"));
        QVERIFY(h.submit());

        const QList<QJsonObject> sent = h.sentMutations();
        QCOMPARE(sent.size(), 3);
        const QString first = sent[0].value("mutationId").toString();
        QVERIFY(parseUuid(first));
        // Ids are written in upper case, the same form that seededMutation has in the restart
        // test.
        QCOMPARE(first, first.toUpper());
        QCOMPARE(sent[1].value("mutationId").toString(), first);
        QVERIFY(sent[2].value("mutationId").toString() != first);
        // The record holds exactly the last body sent.
        QCOMPARE(h.record(h.model->workspaceDraftKey())->toUtf8(),
                 h.service.requestsTo(completePath).last().body);
        QCOMPARE(h.model->mutation()->organizationName, QStringLiteral("Bakehouse"));
    }

    // Whatever goes wrong with the request, the form comes back and the draft is kept. The rows
    // differ in the text shown and in whether the member is signed out.
    void creationFailures_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("401") << ScriptedResponse::json(401, "{}") << CustomerError::sessionExpired
                             << true;
        QTest::newRow("429") << ScriptedResponse::json(429, R"({"detail":"slow"})")
                             << CustomerError::rateLimited << false;
        // A 200 is not enough: the body has to decode as a confirmation.
        QTest::newRow("undecodable") << ScriptedResponse::json(200, "{}")
                                     << OnboardingModel::workspaceNotCreatedError << false;
        // Complete and well formed, but it confirms seededMutation and not the id just made, so it
        // says nothing about this creation.
        QTest::newRow("another mutation")
            << ScriptedResponse::json(
                   200, compact({{"state", "completed"},
                                 {"mutationId", seededMutation},
                                 {"organization", QJsonObject{{"id", "o"}, {"name", "N"}}}}))
            << OnboardingModel::workspaceNotCreatedError << false;
    }
    void creationFailures()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(QString, error);
        QFETCH(bool, signedOut);
        Harness h;
        h.routes({{completePath, {answer}}});
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        QVERIFY(h.submit());
        QCOMPARE(h.model->phase(), Phase::WorkspaceForm);
        QCOMPARE(h.model->error(), error);
        QCOMPARE(h.model->signedOut(), signedOut);
        // Mutation and record both survive the failure, so that another attempt can go out under
        // the same id.
        QVERIFY(h.model->mutation());
        QVERIFY(h.record(h.model->workspaceDraftKey()));
        // A failed creation is not followed by a load, so the single POST is the only request.
        QCOMPARE(h.paths(), QList<QByteArray>{"POST " + completePath});
    }

    void unconfirmedStateIsNotASuccess()
    {
        Harness h;
        h.service.route("POST", completePath, [](const RecordedRequest& request) {
            ScriptedResponse answer = confirming(request);
            // Replacing the quoted word in the compact JSON changes the state and leaves the
            // echoed id intact. The answer then fails on its state alone.
            answer.body.replace("\"completed\"", "\"pending\"");
            return answer;
        });
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        QVERIFY(h.submit());
        QCOMPARE(h.model->phase(), Phase::WorkspaceForm);
        QCOMPARE(h.model->error(), OnboardingModel::workspaceNotCreatedError);
        QVERIFY(h.record(h.model->workspaceDraftKey()));
    }

    // A 409 leaves open whether the workspace exists. The model asks for the resolution instead of
    // giving up, and that answer decides between going on and returning to the form.
    void conflictAsksHowTheWorkspaceStands_data()
    {
        QTest::addColumn<ScriptedResponse>("resolution");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("recordKept");
        // The workspace turns out to exist, so the conflict is treated as a success: the draft
        // goes and a normal load runs.
        QTest::newRow("completed after all")
            << resolutionOk(QStringLiteral("completed"), {}) << Phase::CreateAgent
            << std::optional<QString>() << false;
        QTest::newRow("not complete")
            << resolutionOk(QStringLiteral("pending"), QStringLiteral("personal-creation"))
            << Phase::WorkspaceForm << std::optional(OnboardingModel::workspaceNotCreatedError)
            << true;
        // If the question itself fails, the creation counts as failed and the draft stays for
        // another try.
        QTest::newRow("resolution fails")
            << ScriptedResponse::json(500, "{}") << Phase::WorkspaceForm
            << std::optional(OnboardingModel::workspaceNotCreatedError) << true;
    }
    void conflictAsksHowTheWorkspaceStands()
    {
        QFETCH(ScriptedResponse, resolution);
        QFETCH(Phase, phase);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, recordKept);
        Harness h;
        h.routes({{completePath,
                   {problem(409, QStringLiteral("urn:skelvane:problem:mutation-conflict"))}},
                  {resolutionPath, {resolution}},
                  {mePath, {meOk()}},
                  {agentsPath, {agentsOk({})}}});
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        QVERIFY(h.submit());
        QCOMPARE(h.model->phase(), phase);
        QCOMPARE(h.model->error(), error);
        // The key is written out with an empty user id, as it was when the draft was stored. In
        // the completed row the load has since made user-1 known, and workspaceDraftKey() would
        // name a different record.
        QCOMPARE(h.record(QStringLiteral("vorla.staging2.workspace.")).has_value(), recordKept);
        QList<QByteArray> expected{"POST " + completePath, "GET " + resolutionPath};
        // Identity and agents are fetched only after a conflict that resolved to completed; in the
        // other rows the resolution is the last request.
        if (!recordKept)
            expected << "GET " + mePath << "GET " + agentsPath;
        QCOMPARE(h.paths(), expected);
    }

    // Once the creation is confirmed, the failing identity request belongs to the load that
    // follows. The phase is therefore Failure and not the form, and the text is the connection
    // fallback.
    void confirmedButIdentityFails()
    {
        Harness h;
        h.service.route("POST", completePath, confirming);
        h.routes({{mePath, {ScriptedResponse::json(500, "{}")}}});
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        QVERIFY(h.submit());
        QCOMPARE(h.model->phase(), Phase::Failure);
        QCOMPARE(h.model->error(), CustomerError::connectionFallback);
        // The draft is dropped on confirmation, before the identity is known, so the failure does
        // not lead to a second workspace being submitted.
        QVERIFY(!h.record(h.model->workspaceDraftKey()));
    }

    // One operation at a time: a call made while the model is busy is dropped and not queued. The
    // delay on the identity keeps the first load running while the other calls are made.
    void secondLoadAndSubmissionWaitForTheFirst()
    {
        Harness h;
        ScriptedResponse slow = meOk();
        slow.delay = std::chrono::milliseconds(150);
        h.routes({{mePath, {slow}}, {agentsPath, {agentsOk({})}}});
        h.model->loadOnboarding();
        QVERIFY(h.model->busy());
        h.model->loadOnboarding();
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        h.model->submitWorkspace();
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
        // A queued load would show as a second identity request, and a queued submission as a
        // POST.
        QCOMPARE(h.paths(), (QList<QByteArray>{"GET " + mePath, "GET " + agentsPath}));
    }

    void loadClearsTheLastOutcome()
    {
        Harness h;
        h.routes(
            {{mePath, {ScriptedResponse::json(401, "{}"), meOk()}}, {agentsPath, {agentsOk({})}}});
        QVERIFY(h.load());
        QVERIFY(h.model->signedOut());
        // Attached after the first load, so the flag's own rise is not counted and the single
        // signal below is its fall.
        QSignalSpy signedOut(h.model.get(), &OnboardingModel::signedOutChanged);
        h.model->loadOnboarding();
        QCOMPARE(signedOut.count(), 1); // cleared before anything is sent
        QVERIFY(!h.model->signedOut() && !h.model->error());
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
    }

    // Two loads with equal answers show the difference between the signals. Agent and identity
    // announce a change of value, so they fire once; the lifecycle announces each answer, so that
    // a listener can tell a fresh "provisioning" from silence.
    void everyLifecycleAnswerNotifies()
    {
        Harness h;
        h.routes({{mePath, {meOk()}},
                  {agentsPath, {agentsOk({agentJson(agentId)})}},
                  {lifecyclePath, {lifecycleOk(QStringLiteral("provisioning"))}}});
        QSignalSpy lifecycle(h.model.get(), &OnboardingModel::lifecycleChanged);
        QSignalSpy agent(h.model.get(), &OnboardingModel::agentChanged);
        QSignalSpy identity(h.model.get(), &OnboardingModel::identityChanged);
        QVERIFY(h.load());
        QVERIFY(h.load());
        QCOMPARE(lifecycle.count(), 2);
        QCOMPARE(agent.count(), 1);
        QCOMPARE(identity.count(), 1);
    }

    void selectWorkspaceOpensItThenLoads()
    {
        Harness h;
        h.routes({{setActivePath, {ScriptedResponse::json(200, "{}")}},
                  {mePath, {meOk()}},
                  {agentsPath, {agentsOk({})}}});
        // The pending access holds the id of the workspace being opened and is set before the call
        // returns, which is what refuses the call two lines below.
        h.model->selectWorkspace(QStringLiteral("org-2"));
        QCOMPARE(h.model->accessPending(), QStringLiteral("org-2"));
        h.model->startNewWorkspace(); // refused: another access request is under way
        // Here the pending access lasts until the load that follows has ended, so the phase can be
        // checked right after the wait.
        QVERIFY(QTest::qWaitFor([&] { return !h.model->accessPending(); }, 5000));
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
        QVERIFY(!h.model->accessError());
        // value(0) yields a default request if none was recorded, so a missing POST shows up as a
        // failed comparison and not as an out-of-range access.
        const RecordedRequest post = h.service.requestsTo(setActivePath).value(0);
        QCOMPARE(QJsonDocument::fromJson(post.body).object(),
                 (QJsonObject{{"organizationId", "org-2"}}));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!post.hasHeader("Idempotency-Key"));
        QCOMPARE(h.paths(), (QList<QByteArray>{"POST " + setActivePath, "GET " + mePath,
                                               "GET " + agentsPath}));
    }

    void startNewWorkspaceSendsNoBody()
    {
        Harness h;
        // A 204 has no body, and the model must take it as a success without trying to decode one.
        h.routes({{newWorkspacePath, {ScriptedResponse::json(204, {})}},
                  {mePath, {meOk()}},
                  {agentsPath, {agentsOk({})}}});
        h.model->startNewWorkspace();
        // There is no workspace id to hold yet, so a fixed marker takes its place. It blocks a
        // selection in the same way an id would.
        QCOMPARE(h.model->accessPending(), OnboardingModel::newWorkspaceAccess);
        h.model->selectWorkspace(QStringLiteral("org-2")); // refused
        QVERIFY(QTest::qWaitFor([&] { return !h.model->accessPending(); }, 5000));
        const RecordedRequest post = h.service.requestsTo(newWorkspacePath).value(0);
        QVERIFY(post.body.isEmpty());
        // With an empty body there is nothing to describe, so the header is left out too.
        QVERIFY(!post.hasHeader("Content-Type"));
        QVERIFY(!post.hasHeader("Idempotency-Key"));
        QCOMPARE(h.paths(), (QList<QByteArray>{"POST " + newWorkspacePath, "GET " + mePath,
                                               "GET " + agentsPath}));
    }

    // Access requests report through an error of their own. The member stays on the AccessLost
    // screen with its choices intact, and the text depends on which request failed, not on the
    // status.
    void accessFailuresKeepThePhase_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("text");
        QTest::newRow("set active") << true << OnboardingModel::workspaceNotOpenedError;
        QTest::newRow("new workspace") << false << OnboardingModel::workspaceNotStartedError;
    }
    void accessFailuresKeepThePhase()
    {
        QFETCH(bool, select);
        QFETCH(QString, text);
        Harness h;
        h.routes(
            {{mePath,
              {problem(403, QStringLiteral("urn:skelvane:problem:organization-membership-stale"))}},
             {deactivatedPath, {ScriptedResponse::json(200, R"({"canStartWorkspace":true})")}},
             {listPath, {ScriptedResponse::json(200, "[]")}},
             {setActivePath, {ScriptedResponse::json(500, "{}")}},
             {newWorkspacePath, {ScriptedResponse::json(401, "{}")}}});
        QVERIFY(h.load());
        QCOMPARE(h.model->phase(), Phase::AccessLost);
        // Drops the requests of the load, so that the final count covers the access request alone
        // and proves that no load follows a failure.
        h.service.clearRequests();
        if (select)
            h.model->selectWorkspace(QStringLiteral("org-2"));
        else
            h.model->startNewWorkspace();
        QVERIFY(QTest::qWaitFor([&] { return !h.model->accessPending(); }, 5000));
        QCOMPARE(h.model->accessError(), text);
        QCOMPARE(h.model->phase(), Phase::AccessLost);
        QVERIFY(!h.model->error());
        // The new-workspace row answers 401, and even that does not sign the member out here,
        // unlike a 401 during a load or a creation.
        QVERIFY(!h.model->signedOut());
        QCOMPARE(h.service.requests().size(), 1);
    }

    // Access requests are allowed while a load runs. When one succeeds in the meantime, the
    // running load is left to finish and no second one is started, so the identity is fetched
    // once.
    void accessDuringALoadDoesNotLoadAgain()
    {
        Harness h;
        ScriptedResponse slow = meOk();
        // Longer than the access request needs, so the access ends well inside the first load.
        slow.delay = std::chrono::milliseconds(300);
        h.routes({{mePath, {slow}},
                  {agentsPath, {agentsOk({})}},
                  {setActivePath, {ScriptedResponse::json(200, "{}")}}});
        h.model->loadOnboarding();
        h.model->selectWorkspace(QStringLiteral("org-2"));
        QVERIFY(QTest::qWaitFor([&] { return !h.model->accessPending(); }, 5000));
        QVERIFY(h.model->busy()); // the pending access cleared while the first load runs
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QCOMPARE(h.service.requestsTo(mePath).size(), 1);
    }

    // Cancelling does not stop the request already under way. Its answer still arrives, may fill
    // in the identity and ends the busy state, but it changes nothing else and no further request
    // follows.
    void cancelLeavesOnlyTheIdentityAndBusy_data()
    {
        QTest::addColumn<ScriptedResponse>("me");
        QTest::addColumn<bool>("identity");
        ScriptedResponse ok = meOk();
        ok.delay = std::chrono::milliseconds(150);
        ScriptedResponse unauthorized = ScriptedResponse::json(401, "{}");
        unauthorized.delay = ok.delay;
        QTest::newRow("identity arrives") << ok << true;
        QTest::newRow("401 arrives") << unauthorized << false;
    }
    void cancelLeavesOnlyTheIdentityAndBusy()
    {
        QFETCH(ScriptedResponse, me);
        QFETCH(bool, identity);
        Harness h;
        h.routes({{mePath, {me}}, {agentsPath, {agentsOk({})}}});
        h.model->loadOnboarding();
        // The generation is replaced on cancel. An operation that remembers the old one can tell
        // from the difference that its answer comes too late.
        const QUuid before = h.model->generation();
        h.model->cancel();
        QVERIFY(h.model->generation() != before);
        // The spies are attached after the cancel, so whatever they count was caused by the late
        // answer.
        QSignalSpy phase(h.model.get(), &OnboardingModel::phaseChanged);
        QSignalSpy error(h.model.get(), &OnboardingModel::errorChanged);
        QSignalSpy signedOut(h.model.get(), &OnboardingModel::signedOutChanged);
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QCOMPARE(h.model->identity().has_value(), identity);
        QCOMPARE(h.model->phase(), Phase::Loading);
        // Although the identity has arrived, the user id stays unset, because the steps that
        // follow the identity are skipped.
        QVERIFY(!h.model->userID());
        QCOMPARE(phase.count() + error.count() + signedOut.count(), 0);
        QCOMPARE(h.paths(), QList<QByteArray>{"GET " + mePath});
    }

    void cancelDropsALateLifecycle()
    {
        Harness h;
        ScriptedResponse slow = lifecycleOk(QStringLiteral("ready"));
        slow.delay = std::chrono::milliseconds(200);
        h.routes({{mePath, {meOk()}},
                  {agentsPath, {agentsOk({agentJson(agentId)})}},
                  {lifecyclePath, {slow}}});
        h.model->loadOnboarding();
        // Waits until the request has reached the service. The cancel then falls within the 200 ms
        // before the answer, and not during an earlier step of the load.
        QVERIFY(
            QTest::qWaitFor([&] { return !h.service.requestsTo(lifecyclePath).isEmpty(); }, 5000));
        h.model->cancel();
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QVERIFY(!h.model->lifecycle());
        QCOMPARE(h.model->phase(), Phase::Loading);
        QVERIFY(!h.model->error());
    }

    // After a cancel the model does not learn whether the workspace was made, although the service
    // confirms it here. The draft has to stay so that the next load or submission can repeat the
    // same mutation.
    void cancelDuringACreationKeepsTheDraft()
    {
        Harness h;
        h.service.route("POST", completePath, [](const RecordedRequest& request) {
            ScriptedResponse answer = confirming(request);
            answer.delay = std::chrono::milliseconds(150);
            return answer;
        });
        h.model->setWorkspaceName(QStringLiteral("Bakery"));
        h.model->submitWorkspace();
        h.model->cancel();
        QVERIFY(QTest::qWaitFor([&] { return !h.model->busy(); }, 5000));
        QCOMPARE(h.model->phase(), Phase::Loading);
        QVERIFY(!h.model->error());
        QVERIFY(h.record(h.model->workspaceDraftKey()));
        // The confirmation arrives but is ignored, so the load that normally follows does not run.
        QCOMPARE(h.paths(), QList<QByteArray>{"POST " + completePath});
    }

    // Follows a creation from end to end: list, store the key, post, then swap the key for the id
    // record. Listing first keeps an assistant that already exists from being created twice.
    void createAgentSendsOneListingAndOneCreation()
    {
        Harness h;
        QVERIFY(atCreateAgent(h));
        std::optional<QString> storedWhenSent;
        h.service.route("POST", agentsPath, [&h, &storedWhenSent](const RecordedRequest&) {
            // Read while the service handles the POST, which proves that the key was stored before
            // it was sent. Stored later, it could be lost in a crash and the retry would go out
            // under a new key.
            storedWhenSent = h.record(agentKey);
            ScriptedResponse answer = lifecycleOk(QStringLiteral("provisioning"));
            answer.delay = std::chrono::milliseconds(50);
            return answer;
        });
        // Forgets the requests of the load, leaving the listing and the creation made by
        // createAgent() itself.
        h.service.clearRequests();
        h.model->createAgent();
        QCOMPARE(h.model->phase(), Phase::CreatingAgent);
        // Has no effect: the first call has already moved the phase to CreatingAgent, and the
        // recorded requests show a single POST.
        h.model->createAgent();
        QVERIFY(settle(h));

        QCOMPARE(h.paths(), (QList<QByteArray>{"GET " + agentsPath, "POST " + agentsPath}));
        const RecordedRequest post = creations(h).constFirst();
        QCOMPARE(post.body, QByteArray(R"({"bundles":[]})"));
        QVERIFY(post.hasHeader("Content-Type"));
        const QString key = QString::fromLatin1(post.header(keyHeader));
        // The prefix "create-agent_" has 13 characters and a UUID without braces has 36, which
        // makes 49. The parse below skips the same 13.
        QCOMPARE(key.size(), 49);
        QVERIFY(key.startsWith(QStringLiteral("create-agent_")));
        QVERIFY(parseUuid(key.mid(13)));
        QCOMPARE(key, key.toLower());
        QCOMPARE(storedWhenSent, key);

        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("provisioning"));
        // The answer carries an id and a name and nothing more. The assistant runtime and the mark
        // as the member's own are filled in by the model, and the billing lock stays unstated.
        QCOMPARE(h.model->agent(), (Agent{agentId, QStringLiteral("Vorla"),
                                          QStringLiteral("assistant"), true, std::nullopt}));
        QCOMPARE(h.record(agentKey + ".id"),
                 QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        // The creation is confirmed, so its key must go; kept, it would make a later creation look
        // like a repeat of this one.
        QVERIFY(!h.record(agentKey));
        QVERIFY(!h.model->error());
        QVERIFY(!h.model->creationFailure());
    }

    // A dropped connection leaves it open whether the assistant was made. The second attempt lists
    // again and, depending on what it finds, either adopts the assistant or repeats the creation
    // with the old key.
    void lostCreationIsResumedWithoutADuplicate_data()
    {
        QTest::addColumn<bool>("createdMeanwhile");
        QTest::newRow("assistant exists now") << true;
        QTest::newRow("still no assistant") << false;
    }
    void lostCreationIsResumedWithoutADuplicate()
    {
        QFETCH(bool, createdMeanwhile);
        Harness h;
        const ScriptedResponse later =
            createdMeanwhile ? agentsOk({agentJson(agentId, true)}) : agentsOk({});
        h.routes({{lifecyclePath, {lifecycleOk(QStringLiteral("provisioning"))}}});
        // The load takes the first listing, the failed attempt the second and the resumed attempt
        // the third, so the assistant can appear only between the two attempts.
        QVERIFY(atCreateAgent(h, {agentsOk({}), agentsOk({}), later}));
        h.service.dropConnections("POST", agentsPath);
        h.model->createAgent();
        QVERIFY(settle(h));
        QCOMPARE(h.model->creationFailure(), AgentCreationFailure::interrupted());
        // Both the error and the creation failure are set, and both must be gone after the resumed
        // attempt succeeds.
        QCOMPARE(h.model->error(), CustomerError::connectionFallback);
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
        const QByteArray firstKey = creations(h).constFirst().header(keyHeader);
        // The key outlives the failure, since it is what lets the service recognise the next
        // attempt as the same creation.
        QCOMPARE(h.record(agentKey), QString::fromLatin1(firstKey));

        h.service.stopDropping("POST", agentsPath);
        h.service.route("POST", agentsPath, lifecycleOk(QStringLiteral("provisioning")));
        h.service.clearRequests();
        h.model->createAgent();
        QVERIFY(settle(h));
        QVERIFY(!h.model->creationFailure());
        QVERIFY(!h.model->error());
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QCOMPARE(h.model->agent()->id, agentId);
        QVERIFY(!h.record(agentKey));
        QCOMPARE(h.record(agentKey + ".id"), upperUuidText(agentId));
        // The first listing finds the assistant. The usual agent check then lists once more and
        // fetches the lifecycle, so no POST is sent.
        if (createdMeanwhile) {
            QCOMPARE(h.paths(), (QList<QByteArray>{"GET " + agentsPath, "GET " + agentsPath,
                                                   "GET " + lifecyclePath}));
        } else {
            QCOMPARE(h.paths(), (QList<QByteArray>{"GET " + agentsPath, "POST " + agentsPath}));
            // The same key as in the dropped attempt, so a service that did process it need not
            // create a second assistant.
            QCOMPARE(creations(h).constFirst().header(keyHeader), firstKey);
        }
    }

    // A key left by an earlier run is sent unchanged, which carries the protection against
    // duplicates over a restart.
    void storedKeyIsSentAfterARestart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sentAsStored");
        QTest::newRow("stored key")
            << QStringLiteral("create-agent_7c9e6679-7425-40de-944b-e07fc1f90ae7") << true;
        // An empty record would give an empty header, so it is treated as missing and a new key of
        // 49 characters is made.
        QTest::newRow("empty text is no key") << QString() << false;
    }
    void storedKeyIsSentAfterARestart()
    {
        QFETCH(QString, stored);
        QFETCH(bool, sentAsStored);
        Harness h(seededSettings(agentKey, stored));
        QVERIFY(atCreateAgent(h));
        h.service.route("POST", agentsPath, lifecycleOk(QStringLiteral("provisioning")));
        h.model->createAgent();
        QVERIFY(settle(h));
        const QString sent = QString::fromLatin1(creations(h).constFirst().header(keyHeader));
        if (sentAsStored)
            QCOMPARE(sent, stored);
        else
            QCOMPARE(sent.size(), 49);
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QVERIFY(!h.record(agentKey));
    }

    // A creation is confirmed by one thing only: a lifecycle in the state "provisioning" that
    // names its agent. The other answers end back at CreateAgent with a failure to show.
    void creationThatIsNotConfirmed_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<AgentCreationFailure>("failure");
        QTest::addColumn<bool>("signedOut");
        const AgentCreationFailure interrupted = AgentCreationFailure::interrupted();
        // A new assistant is expected to start out as provisioning, so "ready" is not taken as
        // proof that this request created it.
        QTest::newRow("ready, not provisioning")
            << lifecycleOk(QStringLiteral("ready")) << interrupted << false;
        // The id is needed for the lifecycle path and the record, and a creation has no earlier id
        // to fall back on. A retry, which knows its agent, does accept such an answer.
        QTest::newRow("no agent named")
            << lifecycleOk(QStringLiteral("provisioning"), std::nullopt) << interrupted << false;
        QTest::newRow("undecodable") << ScriptedResponse::json(201, "{}") << interrupted << false;
        QTest::newRow("503") << ScriptedResponse::json(503, "{}") << interrupted << false;
        // A refusal the service explains by its type gets its own title and text. The next row
        // shows what a 409 of an unknown type falls back to.
        QTest::newRow("409 limit")
            << problem(409, QStringLiteral("urn:skelvane:problem:agent-creation-limit-reached"))
            << AgentCreationFailure{QStringLiteral("Agent limit reached"),
                                    QStringLiteral(
                                        "Your organization has reached its current agent limit."),
                                    false}
            << false;
        QTest::newRow("409 unknown type")
            << problem(409, QStringLiteral("urn:skelvane:problem:other"))
            << AgentCreationFailure{QStringLiteral("Agent configuration needs attention"),
                                    QStringLiteral("Your organization\u2019s agent defaults could "
                                                   "not be applied."),
                                    false}
            << false;
        // The signed-out flag comes with a failure text of its own, so the screen has something to
        // show even before the member signs in again.
        QTest::newRow("401")
            << ScriptedResponse::json(401, "{}")
            << AgentCreationFailure{QStringLiteral("Sign in required"),
                                    QStringLiteral(
                                        "Your session has expired. Sign in again to continue."),
                                    false}
            << true;
    }
    void creationThatIsNotConfirmed()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(AgentCreationFailure, failure);
        QFETCH(bool, signedOut);
        Harness h;
        QVERIFY(atCreateAgent(h));
        h.service.route("POST", agentsPath, answer);
        h.model->createAgent();
        QVERIFY(settle(h));
        QCOMPARE(h.model->creationFailure(), failure);
        QVERIFY(h.model->error());
        QCOMPARE(h.model->signedOut(), signedOut);
        QCOMPARE(h.model->phase(), Phase::CreateAgent);
        QVERIFY(!h.model->agent());
        QVERIFY(!h.model->lifecycle());
        // The key stays after each of these answers, refusals included, so the next attempt goes
        // out under the same one.
        QCOMPARE(h.record(agentKey),
                 QString::fromLatin1(creations(h).constFirst().header(keyHeader)));
        QVERIFY(!h.record(agentKey + ".id"));
    }

    // Here the answer would confirm the creation, but the cancel came first. Neither agent nor
    // lifecycle is set, and the key is kept so that a later attempt can find out what became of
    // it.
    void creationAnswerAfterCancelChangesNothing()
    {
        Harness h;
        QVERIFY(atCreateAgent(h));
        ScriptedResponse slow = lifecycleOk(QStringLiteral("provisioning"));
        slow.delay = std::chrono::milliseconds(200);
        h.service.route("POST", agentsPath, slow);
        h.model->createAgent();
        // Without this wait the cancel might come while the agents are still being listed, and
        // there would be no creation to be late.
        QVERIFY(QTest::qWaitFor([&] { return !creations(h).isEmpty(); }, 5000));
        h.model->cancel();
        QSignalSpy error(h.model.get(), &OnboardingModel::errorChanged);
        QSignalSpy failure(h.model.get(), &OnboardingModel::creationFailureChanged);
        QVERIFY(settle(h));
        // Cancel does not move the phase itself, and the late answer may not move it either, so it
        // stays where createAgent() put it.
        QCOMPARE(h.model->phase(), Phase::CreatingAgent);
        QVERIFY(!h.model->agent());
        QVERIFY(!h.model->lifecycle());
        QVERIFY(h.record(agentKey));
        QVERIFY(!h.record(agentKey + ".id"));
        QCOMPARE(error.count() + failure.count(), 0);
    }

    // The guard is the phase. Called in Loading and again in Provisioning, the method returns
    // without becoming busy and without a request.
    void createAgentOutsideItsPhaseSendsNothing()
    {
        Harness h;
        h.model->createAgent();
        QVERIFY(!h.model->busy());
        QVERIFY(atProvisioning(h, QStringLiteral("provisioning")));
        h.model->createAgent();
        QVERIFY(!h.model->busy());
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QVERIFY(creations(h).isEmpty());
    }

    // Only a lifecycle that is still provisioning is worth asking about again. In these three
    // states a refresh does nothing.
    void refreshSendsNothingOutsideItsGuard_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("retryable failure") << QStringLiteral("retryable-failure");
        QTest::newRow("terminal failure") << QStringLiteral("terminal-failure");
        QTest::newRow("ready") << QStringLiteral("ready");
    }
    void refreshSendsNothingOutsideItsGuard()
    {
        QFETCH(QString, state);
        Harness h;
        QVERIFY(atProvisioning(h, state));
        h.service.clearRequests();
        h.model->refreshAgentStatus();
        // One request is the reload's own. Had the refresh sent something, its request would have
        // been recorded as well and the count would be two.
        QCOMPARE(lifecycleRequestsAfterAReload(h), 1);
    }

    // A refresh that fails is a passing problem: the last good lifecycle, the agent and the phase
    // stay, and only an error text is added. The rows cover a refused request, an unreadable body
    // and an answer about another agent.
    void refreshFailureIsShownUntilTheNextSuccess_data()
    {
        QTest::addColumn<ScriptedResponse>("failing");
        QTest::newRow("503") << ScriptedResponse::json(503, "{}");
        QTest::newRow("undecodable") << ScriptedResponse::json(200, "[]");
        QTest::newRow("another agent") << lifecycleOk(QStringLiteral("provisioning"), otherAgentId);
    }
    void refreshFailureIsShownUntilTheNextSuccess()
    {
        QFETCH(ScriptedResponse, failing);
        // The seeded id marks the assistant as one whose first conversation is due, so the "ready"
        // at the end leads to FirstConversation and not to Ready.
        Harness h(seededSettings(agentKey + ".id", upperUuidText(agentId)));
        QVERIFY(atProvisioning(h, QStringLiteral("provisioning"),
                               {failing, lifecycleOk(QStringLiteral("ready"))}));
        h.model->refreshAgentStatus();
        // A refresh runs in the background and does not mark the model busy, so the test has to
        // wait for the error to appear and cannot use settle().
        QVERIFY(!h.model->busy());
        QVERIFY(QTest::qWaitFor([&] { return h.model->error().has_value(); }, 5000));
        QCOMPARE(h.model->error(), OnboardingModel::refreshFailedError);
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("provisioning"));
        QCOMPARE(h.model->agent()->id, agentId);
        QVERIFY(!h.model->signedOut());

        // The error is cleared by the next good answer; the second refresh gets "ready" from the
        // scripted list.
        h.model->refreshAgentStatus();
        QVERIFY(QTest::qWaitFor([&] { return h.model->phase() != Phase::Provisioning; }, 5000));
        QCOMPARE(h.model->phase(), Phase::FirstConversation);
        QVERIFY(!h.model->error());
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("ready"));
    }

    // An expired session is the exception to the rule above: the refresh ends the phase and shows
    // the sign-in text instead of the refresh error.
    void refreshAnsweredWith401SignsOut()
    {
        Harness h;
        QVERIFY(
            atProvisioning(h, QStringLiteral("provisioning"), {ScriptedResponse::json(401, "{}")}));
        h.model->refreshAgentStatus();
        QVERIFY(QTest::qWaitFor([&] { return h.model->signedOut(); }, 5000));
        QCOMPARE(h.model->phase(), Phase::Failure);
        QCOMPARE(h.model->error(), CustomerError::sessionExpired);
    }

    // A refresh abandoned by a cancel must not put its error into the load that comes after. The
    // refresh still gets its 503, but by then it belongs to an old generation.
    void refreshAfterCancelChangesNothing()
    {
        Harness h;
        ScriptedResponse slowFailure = ScriptedResponse::json(503, "{}");
        slowFailure.delay = std::chrono::milliseconds(150);
        ScriptedResponse slowerProgress = lifecycleOk(QStringLiteral("provisioning"));
        slowerProgress.delay = std::chrono::milliseconds(400);
        // The answers go out in the order of the requests. The refresh asks first and takes the
        // failure after 150 ms; the load reaches the lifecycle only after identity and agents and
        // takes the answer that needs 400 ms.
        QVERIFY(atProvisioning(h, QStringLiteral("provisioning"), {slowFailure, slowerProgress}));
        h.model->refreshAgentStatus();
        h.model->cancel();
        // The next load ends well after the abandoned refresh's failure has arrived.
        QVERIFY(h.load());
        // One request from the load that set up the test, one from the abandoned refresh and one
        // from the new load. The count confirms that the refresh really was sent.
        QCOMPARE(h.service.requestsTo(lifecyclePath).size(), 3);
        QVERIFY(!h.model->error());
        QCOMPARE(h.model->phase(), Phase::Provisioning);
    }

    void retryIsPostedWithoutABody_data()
    {
        QTest::addColumn<std::optional<QUuid>>("named");
        QTest::newRow("answer names the agent") << std::optional(agentId);
        QTest::newRow("answer names no agent") << std::optional<QUuid>();
    }
    // Covers a retry that succeeds. Unlike a creation it accepts an answer without an agent, since
    // the model already knows which one it asked about.
    void retryIsPostedWithoutABody()
    {
        QFETCH(std::optional<QUuid>, named);
        Harness h;
        QVERIFY(atProvisioning(h, QStringLiteral("retryable-failure")));
        h.service.route("POST", retryPath, lifecycleOk(QStringLiteral("provisioning"), named));
        h.model->retryAgent();
        // In contrast to a refresh, a retry does mark the model busy, so settle() can be used to
        // wait for its end.
        QVERIFY(h.model->busy());
        QVERIFY(settle(h));
        const QList<RecordedRequest> sent = h.service.requestsTo(retryPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().method, QByteArray("POST"));
        QVERIFY(sent.constFirst().body.isEmpty());
        QVERIFY(!sent.constFirst().hasHeader("Content-Type"));
        // A retry is sent without an idempotency key; that header belongs to the creation.
        QVERIFY(!sent.constFirst().hasHeader(keyHeader));
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("provisioning"));
        QVERIFY(!h.model->error());
    }

    // A retry that does not lead back to provisioning leaves the failed lifecycle in place, so the
    // member still sees the failure and can try once more.
    void retryFailuresKeepTheFailedLifecycle_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<bool>("signedOut");
        // The answer to a retry has to be "provisioning", as for a creation. "Ready" is refused
        // even though it looks like good news.
        QTest::newRow("ready") << lifecycleOk(QStringLiteral("ready")) << false;
        QTest::newRow("another agent")
            << lifecycleOk(QStringLiteral("provisioning"), otherAgentId) << false;
        QTest::newRow("500") << ScriptedResponse::json(500, "{}") << false;
        // Signs the member out but keeps the phase at Provisioning, whereas the same answer to a
        // refresh moves it to Failure.
        QTest::newRow("401") << ScriptedResponse::json(401, "{}") << true;
    }
    void retryFailuresKeepTheFailedLifecycle()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(bool, signedOut);
        Harness h;
        QVERIFY(atProvisioning(h, QStringLiteral("retryable-failure")));
        h.service.route("POST", retryPath, answer);
        h.model->retryAgent();
        QVERIFY(settle(h));
        QCOMPARE(h.model->lifecycle()->state, QStringLiteral("retryable-failure"));
        QCOMPARE(h.model->phase(), Phase::Provisioning);
        QVERIFY(h.model->error());
        QCOMPARE(h.model->signedOut(), signedOut);
    }

    // Two reasons to refuse: before a load there is no failed lifecycle to retry, and a terminal
    // failure cannot be retried. In both cases the method returns without becoming busy.
    void retrySendsNothingOutsideItsGuard()
    {
        Harness h;
        h.model->retryAgent();
        QVERIFY(!h.model->busy());
        QVERIFY(atProvisioning(h, QStringLiteral("terminal-failure")));
        h.model->retryAgent();
        QVERIFY(!h.model->busy());
        // Gives a retry request that slipped out time to arrive, since the load's own requests
        // would follow it, before the check that none was recorded.
        h.load();
        QVERIFY(h.service.requestsTo(retryPath).isEmpty());
    }

    // An introduction is made once per first conversation. It survives a reload, is dropped
    // together with the id record when the conversation ends, and may then be made anew.
    void introductionIsKeptUntilTheFirstConversationEnds()
    {
        // The seeded id is what makes a ready assistant open the first conversation, without which
        // the phase below would be Ready.
        Harness h(seededSettings(agentKey + ".id", upperUuidText(agentId)));
        QVERIFY(atProvisioning(h, QStringLiteral("ready")));
        QCOMPARE(h.model->phase(), Phase::FirstConversation);
        const FirstConversationAnswers first{QStringLiteral("Sam"), QStringLiteral("bakes"),
                                             FirstConversationAnswers::Suite::Google};
        const FirstConversationAnswers second{QStringLiteral("Kim"), QStringLiteral("paints"),
                                              std::nullopt};
        // Counts the writes to the settings, which is how the test sees that the second save
        // stores nothing.
        QSignalSpy stored(h.defaults.get(), &Settings::changed);
        const OnboardingIntroduction made = h.model->saveIntroduction(first);
        QCOMPARE(made.answers, first);
        QVERIFY(parseUuid(made.id));
        QCOMPARE(made.id, made.id.toLower());
        // The first answers win: a second call with other answers returns the introduction already
        // made, with the same id. Repeating the call is therefore harmless, but it cannot be used
        // to change the answers.
        const OnboardingIntroduction again = h.model->saveIntroduction(second);
        QCOMPARE(again.id, made.id);
        QCOMPARE(again.answers, first);
        QCOMPARE(stored.count(), 1);
        // Reads the record back through the decoder. A missing record becomes empty text, fails to
        // decode and is caught by the check that follows, before it is dereferenced.
        const Decoded<OnboardingIntroduction> record = decodeBody<OnboardingIntroduction>(
            h.record(agentKey + ".introduction").value_or(QString()).toUtf8());
        QVERIFY(record);
        QCOMPARE(record->id, made.id);
        QCOMPARE(record->answers, first);

        // A restart before the conversation ends resumes it with the same introduction.
        h.load();
        QCOMPARE(h.model->phase(), Phase::FirstConversation);
        QCOMPARE(h.model->introduction()->id, made.id);

        // Works without a request: the phase has changed and both records are gone by the time the
        // call returns.
        h.model->finishFirstConversation();
        QCOMPARE(h.model->phase(), Phase::Ready);
        QVERIFY(!h.model->introduction());
        QVERIFY(!h.record(agentKey + ".id"));
        QVERIFY(!h.record(agentKey + ".introduction"));
        // With the old introduction gone, the answers that were ignored before are now accepted
        // under a new id.
        const OnboardingIntroduction renewed = h.model->saveIntroduction(second);
        QVERIFY(renewed.id != made.id);
        QCOMPARE(renewed.answers, second);
    }
};

QTEST_GUILESS_MAIN(TestOnboardingModel)
#include "tst_onboarding_model.moc"
