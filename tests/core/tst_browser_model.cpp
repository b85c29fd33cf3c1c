/*
 * Drives a BrowserModel against a scripted HTTP service and checks the state, notices and requests
 * that result. Each test sets up the sessions and answers on a BrowserHost, calls the model, then
 * runs the event loop until an expected number of replies has finished, so the route setup has to
 * come before the call that uses it. The expected number matters: too low lets the checks run
 * early, too high ends in a timeout. Session generations tie the tests together, since frames,
 * control and inputs count only for the generation they belong to.
 */
#include "browser/BrowserModel.h"

#include "FakeService.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace VorlaCore::literals;

// These types appear as columns in data tables, and QTest::addColumn and QFETCH need a metatype
// for that. The declarations must stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(ScriptedResponse)
Q_DECLARE_METATYPE(std::optional<QUuid>)
Q_DECLARE_METATYPE(std::optional<QJsonObject>)

namespace {

using Control = BrowserSession::Control;

// The same id is spelled out inside the sessions path below, so the two have to be changed
// together. Otherwise the model would request paths that no route answers.
const QUuid agent = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid first = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid second = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
// No test offers this id to the host, so it stands for a selection or request that the listing
// cannot satisfy.
const QUuid unlisted = QUuid::fromString(QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da"));
const QByteArray sessions =
    "/a/0f8fad5b-d9cb-469f-a165-70867728950e/_skelvane/host/v1/browser/sessions";

// Builds the path of one session's endpoint, so leaf "frame" gives the sessions path, the id, then
// "/frame".
QByteArray pathOf(const QUuid& id, const QByteArray& leaf)
{
    return sessions + '/' + uuidText(id).toLatin1() + '/' + leaf;
}

// Serves both as the answer of the current-session route and as the answer to a control request.
// The generation is the part tests vary to make an answer look stale, equal or newer.
QJsonObject sessionJson(const QUuid& id, Control control, qint64 generation,
                        const QString& chat = QStringLiteral("chat-1"))
{
    return QJsonObject{{"contract", "skelvane.browser/1"},
                       {"id", uuidText(id)},
                       {"chatSessionId", chat},
                       {"control", rawValue(control)},
                       {"controlGeneration", generation},
                       {"viewport", QJsonObject{{"width", 1280}, {"height", 720}}},
                       {"expiresAt", "2026-01-01T12:00:00Z"}};
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The browser host in the words of the tests: the sessions it lists, the session each chat
// session shows, what a control request leaves, and the frames it serves.
struct BrowserHost {
    FakeService& service;
    QList<std::pair<QUuid, QString>> listed; // id, chat session id
    bool canControl = true;
    // Status 0 means no failure. Any other status replaces the whole listing answer until the test
    // sets it back to 0.
    ScriptedResponse listingFailure{0, {}, {}, {}}; // answered instead when its status is set
    QHash<QString, QJsonObject> current;            // by chat session id

    // The route handlers capture this, so the host must stay at one address while the service can
    // still call them.
    explicit BrowserHost(FakeService& fake) : service(fake)
    {
        // The handler reads the fields at the time of each request, so a test can change the list,
        // the flag or the failure between two refreshes without registering the route again.
        service.route("GET", sessions, [this](const RecordedRequest&) {
            if (listingFailure.status != 0)
                return listingFailure;
            QJsonArray items;
            for (const auto& [id, chat] : listed)
                items.append(QJsonObject{
                    {"id", uuidText(id)}, {"chatSessionId", chat}, {"currentUrl", "https://a"}});
            return ScriptedResponse::json(
                200, compact(QJsonObject{{"items", items}, {"canControl", canControl}}));
        });
        service.route("GET", sessions + "/current", [this](const RecordedRequest& request) {
            const QString chat = QString::fromUtf8(request.header("x-skelvane-chat-session-id"));
            // A chat session with no entry answers 404, which is how a test makes reading the
            // session back fail.
            if (!current.contains(chat))
                return ScriptedResponse::json(404, "{}");
            return ScriptedResponse::json(200, compact(current.value(chat)));
        });
    }

    // Adds to the list but replaces the chat's current session. Offering two ids under the same
    // chat id leaves both listed while only the later one is served as current, so tests that need
    // two usable sessions give them different chat ids.
    void offers(const QUuid& id, Control control = Control::Agent, qint64 generation = 4,
                const QString& chat = QStringLiteral("chat-1"))
    {
        listed.append({id, chat});
        current.insert(chat, sessionJson(id, control, generation, chat));
    }

    // The generation travels in a header, so a frame can be served with status 200 and still
    // belong to another generation than the session shown. The headers and body stay the same for
    // error statuses.
    void framesOf(const QUuid& id, qint64 generation, int status = 200)
    {
        service.route("GET", pathOf(id, "frame"),
                      ScriptedResponse{status,
                                       {{"Content-Type", "image/jpeg"},
                                        {"x-skelvane-browser-frame-sequence", "118"},
                                        {"x-skelvane-browser-control-generation",
                                         QByteArray::number(generation)},
                                        {"x-skelvane-browser-frame-width", "1280"},
                                        {"x-skelvane-browser-frame-height", "720"}},
                                       "jpeg",
                                       {}});
    }

    void controlAnswers(const QUuid& id, ScriptedResponse answer)
    {
        service.route("POST", pathOf(id, "control"), std::move(answer));
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. init and cleanup run around every row, so no state carries over from one to
// the next.
class BrowserModelTest : public QObject {
    Q_OBJECT

private slots:
    // Each object is built from the one before it: the client needs the service's endpoint, the
    // model needs the client, and the spy needs the client's network manager. The spy is in place
    // before a test sends its first request, so its count starts at zero.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_host = std::make_unique<BrowserHost>(*m_service);
        m_client = std::make_unique<APIClient>(m_service->endpoint());
        m_model = std::make_unique<BrowserModel>(*m_client, agent);
        m_answered = std::make_unique<QSignalSpy>(m_client->networkAccessManager(),
                                                  &QNetworkAccessManager::finished);
    }

    // Tears down in the reverse order of init, so the model goes before the client it was built on
    // and the host before the service it refers to.
    void cleanup()
    {
        m_answered.reset();
        m_model.reset();
        m_client.reset();
        m_host.reset();
        m_service.reset();
    }

    void startsEmptyAndHidden()
    {
        QVERIFY(m_model->items().isEmpty());
        QVERIFY(!m_model->session() && !m_model->frame() && !m_model->notice());
        QVERIFY(!m_model->isPresented() && !m_model->canSendInput() && !m_model->isUnavailable());
        // Constructing the model sends nothing; the first request comes from a call such as
        // refreshSessions.
        QVERIFY(m_service->requests().isEmpty());
    }

    // How a listing resolves the session to show.
    void listingChoosesSession_data()
    {
        QTest::addColumn<int>("listedCount");
        QTest::addColumn<std::optional<QUuid>>("selected");
        QTest::addColumn<std::optional<QUuid>>("requested");
        // An empty value means that no session is resolved, in which case the current-session
        // route is not asked either.
        QTest::addColumn<std::optional<QUuid>>("shown");
        QTest::addColumn<QString>("notice");
        using Id = std::optional<QUuid>;
        QTest::newRow("none listed") << 0 << Id() << Id() << Id() << QString();
        // With a single session listed, a selection that matches nothing is overridden by that
        // session.
        QTest::newRow("one listed, another selected")
            << 1 << Id(unlisted) << Id() << Id(first) << QString();
        // With two listed and no valid selection the model does not pick one by itself but asks
        // through its notice.
        QTest::newRow("two listed, nothing usable")
            << 2 << Id(unlisted) << Id() << Id() << BrowserModel::chooseSessionNotice;
        QTest::newRow("two listed, second selected")
            << 2 << Id(second) << Id() << Id(second) << QString();
        QTest::newRow("requested wins over selected")
            << 2 << Id(first) << Id(second) << Id(second) << QString();
        // An explicit request does not fall back to the only session listed, unlike a stale
        // selection in the second row.
        QTest::newRow("requested but not listed")
            << 1 << Id() << Id(unlisted) << Id() << BrowserModel::sessionGoneNotice;
    }

    void listingChoosesSession()
    {
        QFETCH(int, listedCount);
        QFETCH(std::optional<QUuid>, selected);
        QFETCH(std::optional<QUuid>, requested);
        QFETCH(std::optional<QUuid>, shown);
        QFETCH(QString, notice);
        if (listedCount >= 1)
            m_host->offers(first);
        // The second session gets its own chat id, so that the current-session route can tell the
        // two apart.
        if (listedCount >= 2)
            m_host->offers(second, Control::Agent, 4, QStringLiteral("chat-2"));
        m_host->canControl = false;
        m_model->setSelectedID(selected);
        if (requested)
            m_model->presentSession(requested);

        // A resolved session costs two answers, the listing and then the current session of its
        // chat. Without one the listing is the only request.
        refreshSessions(shown ? 2 : 1);
        QCOMPARE(m_model->items().size(), listedCount);
        QVERIFY(!m_model->canControl());
        QCOMPARE(m_model->session() ? std::optional(m_model->session()->id) : std::nullopt, shown);
        QCOMPARE(m_model->notice().value_or(QString()), notice);
        if (shown) {
            QCOMPARE(m_model->selectedID(), shown);
            QVERIFY(m_model->isPresented());
        }
    }

    // Covers a request for a session that is not listed: it stays in force over several refreshes
    // and is withdrawn by presenting nothing.
    void requestedSessionStaysGoneUntilPresentedAgain()
    {
        m_host->offers(first);
        m_model->presentSession(unlisted);
        refreshSessions(1);
        // The second refresh shows that the first one did not use up the request, which would have
        // let the listed session take its place.
        refreshSessions(1);
        QCOMPARE(m_model->notice(), BrowserModel::sessionGoneNotice);
        m_model->presentSession(std::nullopt);
        // With the request withdrawn, the only listed session is resolved again, hence two answers
        // instead of one.
        refreshSessions(2);
        QCOMPARE(m_model->session()->id, first);
        // "Gone" is only cleared by a discovery that recovers; no failure was pending.
        QCOMPARE(m_model->notice(), BrowserModel::sessionGoneNotice);
    }

    // The model remembers which id it opened on its own. A session the user closed therefore stays
    // closed on later refreshes, while a different id opens again.
    void eachSessionPresentsItselfOnce()
    {
        m_host->offers(first);
        refreshSessions(2);
        QVERIFY(m_model->isPresented());
        QCOMPARE(m_model->autoOpenedID(), first);
        m_model->setPresented(false);
        refreshSessions(2);
        QVERIFY(!m_model->isPresented());

        m_host->listed.clear();
        // Uses the same default chat id, so this also replaces the first session as that chat's
        // current one.
        m_host->offers(second);
        refreshSessions(2);
        QCOMPARE(m_model->session()->id, second);
        QVERIFY(m_model->isPresented());
    }

    void discoveryFailures_data()
    {
        QTest::addColumn<bool>("showing");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("sessionKept");
        // With nothing shown, the failure sets the notice but neither discoveryFailed nor
        // isUnavailable.
        QTest::newRow("500 with nothing shown") << false << 500 << false << false;
        // A server error or a conflict keeps the shown session and the right to control it,
        // whereas 401, 403 and 404 in the rows below take both away.
        QTest::newRow("500 while shown") << true << 500 << true << true;
        QTest::newRow("404 while shown") << true << 404 << true << false;
        QTest::newRow("401 while shown") << true << 401 << true << false;
        QTest::newRow("403 while shown") << true << 403 << true << false;
        QTest::newRow("409 while shown") << true << 409 << true << true;
    }

    void discoveryFailures()
    {
        QFETCH(bool, showing);
        QFETCH(int, status);
        QFETCH(bool, failed);
        QFETCH(bool, sessionKept);
        if (showing) {
            m_host->offers(first);
            refreshSessions(2);
            QVERIFY(m_model->session() && m_model->canControl());
        }
        m_host->listingFailure = ScriptedResponse::json(status, "{}");
        // The failed listing ends the discovery, so no current-session request follows and one
        // answer is enough.
        refreshSessions(1);
        QCOMPARE(m_model->discoveryFailed(), failed);
        QCOMPARE(m_model->isUnavailable(), failed);
        QCOMPARE(m_model->session().has_value(), sessionKept);
        QCOMPARE(m_model->canControl(), sessionKept);
        QCOMPARE(m_model->notice(), BrowserModel::discoveryFailedNotice);
        // The last good list outlives the failure, even in the rows where the session itself is
        // dropped.
        QCOMPARE(m_model->items().size(), showing ? 1 : 0);

        // The next successful refresh clears the failure and its notice.
        m_host->listingFailure.status = 0;
        refreshSessions(showing ? 2 : 1);
        QVERIFY(!m_model->discoveryFailed());
        QVERIFY(!m_model->notice());
    }

    // A chat session id that would break the header line ends the discovery, not the app.
    void chatSessionIdWithLineBreakFailsDiscovery()
    {
        m_host->offers(first, Control::Agent, 4, QStringLiteral("chat\r\nX-Evil: 1"));
        // Only the listing is answered, because the request that would carry the chat id in a
        // header is never sent.
        refreshSessions(1);
        QVERIFY(!m_model->session());
        QCOMPARE(m_model->notice(), BrowserModel::discoveryFailedNotice);
        QCOMPARE(m_service->requestsTo(sessions + "/current").size(), 0);
    }

    // Rereads the current session with an equal, a lower and a higher generation, in that order,
    // after building up a frame, control and a sequence number that a reset would visibly clear.
    void sessionAnswers()
    {
        m_host->offers(first, Control::Human, 4);
        // Control is granted at generation 4, the same as the one listed, so the rereads below
        // compare against 4.
        takeControl(first, 4, 200);
        QVERIFY(m_model->canSendInput());
        m_service->route("POST", pathOf(first, "input"), ScriptedResponse::json(202, "{}"));
        m_model->sendInput(BrowserInput::key("a"));
        // The number is assigned as soon as the input is sent, before the service has answered.
        QCOMPARE(m_model->sequence(), 1);
        awaitAnswers(1);

        // Same id and generation: frame, control, sequence and failures stay.
        QSignalSpy sessionChanges(m_model.get(), &BrowserModel::sessionChanged);
        refreshSessions(2);
        QCOMPARE(sessionChanges.size(), 0);
        QVERIFY(m_model->frame() && m_model->ownsControl());
        QCOMPARE(m_model->sequence(), 1);

        // A lower generation is ignored.
        m_host->current.insert("chat-1", sessionJson(first, Control::Agent, 3));
        refreshSessions(2);
        QCOMPARE(m_model->session()->controlGeneration, 4);
        QVERIFY(m_model->ownsControl());

        // A higher one starts over.
        m_host->current.insert("chat-1", sessionJson(first, Control::Human, 5));
        refreshSessions(2);
        QCOMPARE(m_model->session()->controlGeneration, 5);
        QVERIFY(!m_model->frame() && !m_model->ownsControl());
        // Input numbering belongs to a generation, so the count that stood at 1 under generation 4
        // returns to 0 under 5.
        QCOMPARE(m_model->sequence(), 0);
    }

    // Both listings are empty and alike, yet itemsChanged fires for each. canControlChanged fires
    // only when the value differs, which here is on the first listing.
    void itemsNotifyOnEveryListing()
    {
        QSignalSpy items(m_model.get(), &BrowserModel::itemsChanged);
        QSignalSpy canControl(m_model.get(), &BrowserModel::canControlChanged);
        refreshSessions(1);
        refreshSessions(1);
        QCOMPARE(items.size(), 2);
        QCOMPARE(canControl.size(), 1);
    }

    void frames()
    {
        m_host->offers(first, Control::Agent, 4);
        refreshSessions(2);

        // A 409 for a frame is not counted as a failure, unlike the 500 answers that follow.
        m_host->framesOf(first, 4, 409);
        refreshFrame();
        QCOMPARE(m_model->frameFailures(), 0);

        m_host->framesOf(first, 4, 500);
        for (int i = 0; i < 3; ++i)
            refreshFrame();
        QCOMPARE(m_model->frameFailures(), 3);
        QVERIFY(m_model->isUnavailable());

        // Taken under another generation: not accepted.
        m_host->framesOf(first, 5);
        refreshFrame();
        QVERIFY(!m_model->frame());
        // A frame of generation 5 for a session at 4 is discarded without counting either way, so
        // the three failures neither grow nor reset.
        QCOMPARE(m_model->frameFailures(), 3);

        m_host->framesOf(first, 4);
        refreshFrame();
        QVERIFY(m_model->frame());
        // One accepted frame wipes out the whole run of failures, from 3 to 0.
        QCOMPARE(m_model->frameFailures(), 0);
        QVERIFY(!m_model->isUnavailable());

        m_model->stopFrames();
        QVERIFY(!m_model->frame());
        // Losing the frame is enough to make the view unavailable, although no frame request has
        // failed since the last good one.
        QVERIFY(m_model->isUnavailable());
    }

    // A frame refused with 401 does more than count as a failure: it also drops the session and
    // the right to control it, after which asking for a frame sends nothing.
    void frameRefusedForAccess()
    {
        m_host->offers(first);
        refreshSessions(2);
        m_host->framesOf(first, 4, 401);
        refreshFrame();
        QVERIFY(!m_model->session() && !m_model->canControl());
        QCOMPARE(m_model->frameFailures(), 1);
        // Nothing shown: no request at all.
        m_model->refreshFrame();
        QCOMPARE(m_service->requestsTo(pathOf(first, "frame")).size(), 1);
    }

    // Of the five setControl calls here only one reaches the service. The others are ignored for
    // lack of a session, lack of permission, a target of Paused, or a request already under way,
    // and none of them raises a notice.
    void setControlThatChangesNothing()
    {
        // No session yet.
        m_model->setControl(Control::Human);
        m_host->offers(first);
        m_host->canControl = false;
        refreshSessions(2);
        m_model->setControl(Control::Human); // not allowed
        m_host->canControl = true;
        refreshSessions(2);
        QSignalSpy notices(m_model.get(), &BrowserModel::noticeChanged);
        m_model->setControl(Control::Paused);
        QVERIFY(!m_model->busy());
        m_host->controlAnswers(
            first, ScriptedResponse::json(200, compact(sessionJson(first, Control::Human, 5))));
        m_model->setControl(Control::Human);
        // The model is busy from the call itself, not from the first reply, which is what makes
        // the repeated call below a no-op.
        QVERIFY(m_model->busy());
        m_model->setControl(Control::Human); // busy
        awaitAnswers(1);
        QVERIFY(!m_model->busy());
        QCOMPARE(m_service->requestsTo(pathOf(first, "control")).size(), 1);
        QCOMPARE(notices.size(), 0);
        QVERIFY(m_model->ownsControl());
    }

    void controlOutcomes_data()
    {
        // The requested control is stored as an int and cast back in the test, which spares a
        // metatype for the enum.
        QTest::addColumn<int>("asked");
        QTest::addColumn<ScriptedResponse>("answer");
        // What the current-session route answers after the control request. Empty means it answers
        // 404.
        QTest::addColumn<std::optional<QJsonObject>>("reread");
        QTest::addColumn<bool>("owns");
        QTest::addColumn<QString>("notice");
        using Reread = std::optional<QJsonObject>;
        const QString notConfirmed = BrowserModel::controlNotConfirmedNotice;
        QTest::newRow("human confirmed")
            << int(Control::Human)
            << ScriptedResponse::json(200, compact(sessionJson(first, Control::Human, 5)))
            << Reread() << true << QString();
        QTest::newRow("human answered agent")
            << int(Control::Human)
            << ScriptedResponse::json(200, compact(sessionJson(first, Control::Agent, 5)))
            << Reread() << false << QString();
        // Generation 3 is below the session's 4, so the answer gives no control even though it
        // names the human. It raises no notice either.
        QTest::newRow("human answered stale")
            << int(Control::Human)
            << ScriptedResponse::json(200, compact(sessionJson(first, Control::Human, 3)))
            << Reread() << false << QString();
        QTest::newRow("human refused") << int(Control::Human) << ScriptedResponse::json(409, "{}")
                                       << Reread() << false << notConfirmed;
        QTest::newRow("agent confirmed")
            << int(Control::Agent)
            << ScriptedResponse::json(200, compact(sessionJson(first, Control::Agent, 5)))
            << Reread() << false << QString();
        // The hand-back's own answer is lost, but the session read back shows the agent in control
        // at generation 6, so it counts as done.
        QTest::newRow("agent lost, read back as agent")
            << int(Control::Agent) << ScriptedResponse::json(500, "{}")
            << Reread(sessionJson(first, Control::Agent, 6)) << false << QString();
        // The read shows that the human still has control, so the hand-back is reported as not
        // confirmed. The model gives up its control all the same.
        QTest::newRow("agent lost, still human")
            << int(Control::Agent) << ScriptedResponse::json(500, "{}")
            << Reread(sessionJson(first, Control::Human, 4)) << false << notConfirmed;
        QTest::newRow("agent lost, read fails")
            << int(Control::Agent) << ScriptedResponse::json(500, "{}") << Reread() << false
            << notConfirmed;
    }

    void controlOutcomes()
    {
        QFETCH(int, asked);
        QFETCH(ScriptedResponse, answer);
        QFETCH(std::optional<QJsonObject>, reread);
        QFETCH(bool, owns);
        QFETCH(QString, notice);
        m_host->offers(first, Control::Human, 4);
        refreshSessions(2);
        m_host->controlAnswers(first, answer);
        // Set only after the session was resolved at generation 4, so that just the read following
        // a lost hand-back sees it.
        if (reread)
            m_host->current.insert("chat-1", *reread);
        else
            m_host->current.clear();

        m_model->setControl(Control(asked));
        // Only a failed hand-back to the agent is followed by a read of the current session,
        // giving two answers. A failed request for human control ends after one.
        const bool rereads = Control(asked) == Control::Agent && answer.status != 200;
        awaitAnswers(rereads ? 2 : 1);
        QVERIFY(!m_model->busy());
        QCOMPARE(m_model->ownsControl(), owns);
        QCOMPARE(m_model->notice().value_or(QString()), notice);
        const RecordedRequest request = m_service->requestsTo(pathOf(first, "control")).constLast();
        QCOMPARE(jsonObject(request.body), QJsonObject({{"control", rawValue(Control(asked))}}));
        // The generation comes from the session read back, which proves that the model adopted it.
        if (reread && notice.isEmpty())
            QCOMPARE(m_model->session()->controlGeneration, 6);
    }

    // A session that is under human control is not enough to send input. The model must have
    // obtained that control through its own request.
    void sendInputWithoutControlDoesNothing()
    {
        m_host->offers(first, Control::Human, 4);
        refreshSessions(2);
        m_model->sendInput(BrowserInput::key("a"));
        QCOMPARE(m_model->sequence(), 0);
    }

    // A slow first answer does not let later inputs overtake it; a rejected one does not
    // stop those behind it; the hand-back goes out after the last of them.
    void inputsPostInOrder()
    {
        m_host->offers(first, Control::Human, 4);
        takeControl(first, 5, 200);
        QVERIFY(m_model->canSendInput());

        ScriptedResponse slow = ScriptedResponse::json(202, "{}");
        slow.delay = std::chrono::milliseconds(200);
        m_service->routeSequence(
            "POST", pathOf(first, "input"),
            {slow, ScriptedResponse::json(422, "{}"), ScriptedResponse::json(202, "{}")});
        // Takes over from the answer that takeControl set up, so the hand-back returns the agent
        // at generation 6.
        m_host->controlAnswers(
            first, ScriptedResponse::json(200, compact(sessionJson(first, Control::Agent, 6))));

        m_model->sendInput(BrowserInput::pointer(10, 20));
        m_model->sendInput(BrowserInput::text("secret"));
        m_model->sendInput(BrowserInput::scroll(-5000));
        // All three inputs are numbered at once, although the first will not be answered for
        // another 200 ms.
        QCOMPARE(m_model->sequence(), 3);
        m_model->setControl(Control::Agent);
        // The hand-back is only queued behind the inputs at this point, but it already closes the
        // gate: the late key gets no number and is never posted.
        QVERIFY(m_model->busy());
        QVERIFY(!m_model->canSendInput());
        m_model->sendInput(BrowserInput::key("late"));
        QCOMPARE(m_model->sequence(), 3);

        // Three input answers and the one for the hand-back.
        awaitAnswers(4);
        QList<QByteArray> order;
        QList<qint64> numbers;
        for (const RecordedRequest& request : m_service->requests()) {
            if (request.method != "POST")
                continue;
            // Keeps the last path segment, so the order of arrival can be compared as plain words.
            // The first "control" is the request made by takeControl.
            order.append(request.path.mid(request.path.lastIndexOf('/') + 1));
            const QJsonObject body = jsonObject(request.body);
            // Only input bodies carry a sequence. Each must name generation 5, under which it was
            // sent.
            if (body.contains(u"sequence")) {
                numbers.append(body.value(u"sequence").toInteger());
                QCOMPARE(body.value(u"controlGeneration").toInteger(), 5);
            }
        }
        QCOMPARE(order, (QList<QByteArray>{"control", "input", "input", "input", "control"}));
        QCOMPARE(numbers, (QList<qint64>{1, 2, 3}));
        // The second was rejected while its session was current.
        QCOMPARE(m_model->notice(), BrowserModel::inputRejectedNotice);
        QVERIFY(!m_model->frame());
        QVERIFY(!m_model->busy() && !m_model->ownsControl());
        QCOMPARE(m_model->session()->control, Control::Agent);
    }

    // An input still queued when the session moves to a new generation is thrown away without a
    // notice, while the one already posted runs to its end.
    void inputsOfAnOldGenerationAreDropped()
    {
        m_host->offers(first, Control::Human, 4);
        takeControl(first, 5, 200);
        ScriptedResponse slow = ScriptedResponse::json(202, "{}");
        // The delay must outlast the two answers of the refresh below. Otherwise the input's
        // answer would be counted as one of them and the second input could leave before the
        // generation changes.
        slow.delay = std::chrono::milliseconds(200);
        m_service->route("POST", pathOf(first, "input"), slow);
        m_model->sendInput(BrowserInput::key("a"));
        m_model->sendInput(BrowserInput::key("b"));
        // The service moves to a new generation while the first input is on its way.
        m_host->current.insert("chat-1", sessionJson(first, Control::Human, 6));
        refreshSessions(2);
        QVERIFY(!m_model->ownsControl());
        awaitAnswers(1);
        // A second input would have left before this round trip.
        refreshSessions(2);
        // Only the first key arrived; the second was still waiting for the first answer when
        // generation 6 came in.
        QCOMPARE(m_service->requestsTo(pathOf(first, "input")).size(), 1);
        QVERIFY(!m_model->notice());
    }

    // The model goes while its requests are on their way: nothing may call back into it.
    void destroyedMidRequest()
    {
        m_host->offers(first, Control::Human, 4);
        takeControl(first, 5, 200);
        ScriptedResponse slow = ScriptedResponse::json(202, "{}");
        slow.delay = std::chrono::milliseconds(100);
        m_service->route("POST", pathOf(first, "input"), slow);
        m_model->sendInput(BrowserInput::key("a"));
        m_model->sendInput(BrowserInput::key("b"));
        m_model->refreshSessions();
        m_model->refreshFrame();
        // The first input has reached the service and waits for its answer.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_service->requestsTo(pathOf(first, "input")).size() == 1; }, 5000));
        // Destroys the model with one input on its way and another queued. cleanup later resets
        // the pointer again, which does nothing on an empty one.
        m_model.reset();

        // Outlast the input's answer with a slower call of our own.
        ScriptedResponse slower = ScriptedResponse::json(200, "{}");
        // 250 ms is longer than the input's 100 ms, and the probe starts later, so a late callback
        // into the destroyed model would have its chance to run before the probe returns.
        slower.delay = std::chrono::milliseconds(250);
        m_service->route("GET", "/probe", slower);
        bool answered = false;
        RequestHandle probe =
            m_client->send({.path = "/probe"_path}, [&](auto) { answered = true; });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 5000));
        // Only the first input left; the second was dropped with the model.
        QCOMPARE(m_service->requestsTo(pathOf(first, "input")).size(), 1);
    }

private:
    // Runs the event loop until `count` more answers have reached the client.
    void awaitAnswers(int count)
    {
        const qsizetype target = m_answered->size() + count;
        QVERIFY2(QTest::qWaitFor([&] { return m_answered->size() >= target; }, 5000),
                 "the service did not answer in time");
    }

    // Pass 2 when the listing leads to a session, whose current state is then read, and 1 when the
    // listing fails or leaves nothing to show.
    void refreshSessions(int answers)
    {
        m_model->refreshSessions();
        awaitAnswers(answers);
    }

    void refreshFrame()
    {
        m_model->refreshFrame();
        awaitAnswers(1);
    }

    // Resolves the listed session, takes control (answered at `generation`) and accepts a
    // frame of that generation.
    void takeControl(const QUuid& id, qint64 generation, int frameStatus)
    {
        refreshSessions(2);
        m_host->controlAnswers(
            id, ScriptedResponse::json(200, compact(sessionJson(id, Control::Human, generation))));
        m_model->setControl(Control::Human);
        awaitAnswers(1);
        QVERIFY(m_model->ownsControl());
        // Brings the host in line with the control just granted, so a later refresh finds the same
        // generation and leaves the model's state alone.
        m_host->current.insert("chat-1", sessionJson(id, Control::Human, generation));
        m_host->framesOf(id, generation, frameStatus);
        refreshFrame();
        QVERIFY(m_model->frame());
    }

    // Declared in the order init builds them, so destruction without cleanup would also run from
    // the spy back to the service.
    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<BrowserHost> m_host;
    std::unique_ptr<APIClient> m_client;
    std::unique_ptr<BrowserModel> m_model;
    std::unique_ptr<QSignalSpy> m_answered;
};

// Supplies a main with a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc include below is required because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(BrowserModelTest)
#include "tst_browser_model.moc"
