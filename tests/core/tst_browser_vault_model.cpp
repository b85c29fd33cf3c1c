/*
 * Exercises the browser vault model end to end against a scripted HTTP service. A test sets up the
 * service's answers, makes the model load a request or perform an action, waits on the event loop,
 * then checks the recorded calls and the model's state. JSON helpers start from one fixture
 * request and change single keys, so a test row differs from a good request just where it matters.
 * The revision ties the steps together: an action names the revision it was decided on, and
 * answers are weighed against the one held. Loading comes first, because actions need a loaded,
 * pending request.
 */
#include "api/APIClient.h"
#include "vault/BrowserVaultModel.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VorlaCore;
using namespace VorlaCore::literals;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using Action = BrowserVaultModel::Action;
using Status = VaultRequest::Status;

namespace {

// Both ids are written in upper case while the paths below use lower case, so path comparisons
// also show that the model formats ids in lower case whatever the input looked like.
const QUuid agentId(u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);
const QUuid requestId(u"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B"_s);
const QByteArray basePath = "/api/v1/agents/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3/vault";
const QByteArray requestPath = basePath + "/requests/6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const QByteArray itemsPath = basePath + "/items";
const QByteArray completePath = requestPath + "/complete";
const QByteArray cancelPath = requestPath + "/cancel";

// The fallback wording: it is expected for errors without a message of their own, for answers that
// do not confirm an action, and for most refusals made before a call.
const QString otherNotice =
    u"The vault did not confirm that. Refresh to check its status before trying again."_s;
// Expected for a plain 409, for an action at a revision other than the loaded one, and for a
// replace whose target item is absent or at another revision.
const QString changedNotice = u"This entry or request changed. Refresh before trying again."_s;

const QString shopLogin = u"aaaaaaaa-0000-4000-8000-000000000001"_s;
const QString homeIdentity = u"aaaaaaaa-0000-4000-8000-000000000002"_s;

QJsonObject loginRequest()
{
    return fixtureObject(u"vault/login_request.json"_s);
}

// Keeps the id, revision and origin of the login request, so a test that uses it differs in kind
// and fields alone.
QJsonObject identityRequest()
{
    QJsonObject r = loginRequest();
    r.insert(u"kind"_s, u"identity"_s);
    r.insert(u"fields"_s, QJsonArray{u"email"_s, u"phone"_s});
    return r;
}

// The target id is put in upper case on purpose: it still has to match the lower-case id in the
// item list, which works when ids are compared as UUID values and not as text. Revision 3 is the
// one the listed shop item has.
QJsonObject replaceRequest()
{
    QJsonObject r = loginRequest();
    r.insert(u"mode"_s, u"replace"_s);
    r.insert(u"itemId"_s, shopLogin.toUpper());
    r.insert(u"expectedRevision"_s, 3);
    return r;
}

// Builds one entry of the item list. It names the fields an entry holds but carries no values, as
// the list is used to choose an item and not to read its contents.
QJsonObject item(const QString& id, const QString& kind, const QJsonArray& fields,
                 const QJsonArray& origins, qint64 revision, const QString& label = u"Entry"_s)
{
    return {{u"id"_s, id},
            {u"kind"_s, kind},
            {u"label"_s, label},
            {u"fields"_s, fields},
            {u"allowedOrigins"_s, origins},
            {u"revision"_s, revision}};
}

// Takes the object by value, so the caller's object stays as it was and calls can be nested.
// Inserting an existing key replaces its value: with(with(r, status, cancelled), revision, 6)
// yields a cancelled request at revision 6.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

// Wraps an object as a 200 answer. A delay makes the service hold it back, which tests use to act
// while a call is still in flight.
ScriptedResponse answer(const QJsonObject& object, std::chrono::milliseconds delay = {})
{
    ScriptedResponse response =
        ScriptedResponse::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
    response.delay = delay;
    return response;
}

// Comparing parsed objects makes key order irrelevant. A body that is not a JSON object parses to
// an empty object, so it fails a comparison with a filled one.
QJsonObject parsed(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Counts the answers the client has finished handing to their callbacks: a reply is
// deleted only after its callback has run.
class Answers {
public:
    // Counting takes two steps: the manager's finished signal gives the reply, and that reply's
    // destroyed signal raises the count. Counting at finished would be too early, since the
    // model's callback might not have run yet.
    explicit Answers(APIClient& client)
    {
        QObject::connect(client.networkAccessManager(), &QNetworkAccessManager::finished,
                         &m_context, [this](QNetworkReply* reply) {
                             // The count is raised through a second connection per reply, so an
                             // aborted or failed reply counts just like a successful one once it
                             // is deleted.
                             QObject::connect(reply, &QObject::destroyed, &m_context,
                                              [this] { ++m_handled; });
                         });
    }
    int handled() const { return m_handled; }
    // The count is a total since construction, not a number of further answers, so callers add
    // what was handled before. It runs the event loop while waiting and returns false after five
    // seconds.
    [[nodiscard]] bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return m_handled >= count; }, 5000);
    }

private:
    // Serves as the receiver of both connections. When this object is destroyed Qt drops them, so
    // a reply deleted later cannot reach a counter that is gone.
    QObject m_context;
    int m_handled = 0;
};

// One model on a fake service, with the vault's usual answers.
struct Vault {
    // Member order matters: the client needs the service's endpoint, and the model and the counter
    // need the client. Destruction runs in reverse, so the model goes before the client it uses
    // and the client before the service.
    FakeService service;
    APIClient client{service.endpoint()};
    BrowserVaultModel model{client, agentId, requestId};
    Answers answers{client};

    // Sets the answers for a successful load. Tests call route again for the same method and path
    // to put another answer in place of these.
    Vault()
    {
        service.route("GET", requestPath, answer(loginRequest()));
        service.route("GET", itemsPath, answer(fixtureObject(u"vault/items.json"_s)));
    }

    // Loads and waits for the calls the load makes (two for a pending request).
    [[nodiscard]] bool load(int calls)
    {
        // Read before the load starts, so answers from earlier loads are not taken for those of
        // this one. With two handled so far and two calls expected, the wait ends at four.
        const int before = answers.handled();
        model.loadVaultRequest();
        return answers.waitFor(before + calls);
    }

    // Acts and waits until the action is over.
    [[nodiscard]] bool act(Action action, qint64 revision = 5)
    {
        // The default revision of 5 matches the fixture request. An action refused on the spot
        // leaves the model not busy, so the wait below succeeds at once; callers must look at the
        // posts and the notice to learn what happened.
        model.performVaultAction(std::move(action), revision);
        return QTest::qWaitFor([&] { return !model.busy(); }, 5000);
    }

    // Leaves out the reads a load makes, so an empty list shows that an action was refused before
    // anything was sent.
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : service.requests()) {
            if (r.method == "POST")
                out.append(r);
        }
        return out;
    }
};

// A message handler is a plain function and cannot capture variables, so the destination is passed
// through this pointer. It is null except while the logging test runs.
QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedMessages)
        capturedMessages->append(message);
}

} // namespace

// Each test builds its own service and model, so routes, revisions and counters do not carry over.
// Functions ending in _data fill the rows for the test of the same name, which Qt Test then runs
// once per row with fresh objects.
class TestBrowserVaultModel : public QObject {
    Q_OBJECT
private slots:
    // Construction alone must not touch the network: state is empty and the service has seen no
    // request. The base path is already known, as it depends on the agent id and not on an answer.
    void startsEmpty()
    {
        Vault v;
        QVERIFY(!v.model.request());
        QVERIFY(!v.model.finished());
        QVERIFY(v.model.usableItems().isEmpty());
        QVERIFY(!v.model.replacedLabel());
        QCOMPARE(v.model.mutation(), 0);
        QCOMPARE(v.model.base().text(), QString::fromLatin1(basePath));
        QVERIFY(v.service.requests().isEmpty());
    }

    // The request is read first and the items second, because the first answer decides whether the
    // list is needed at all. A successful load leaves the model idle, with no notice and no need
    // to refresh.
    void loadsAPendingRequestWithTheItems()
    {
        Vault v;
        QVERIFY(v.load(2));
        const auto& requests = v.service.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, requestPath);
        QCOMPARE(requests[1].method, QByteArray("GET"));
        QCOMPARE(requests[1].path, itemsPath);

        QVERIFY(v.model.request());
        QCOMPARE(v.model.request()->revision, 5);
        QCOMPARE(v.model.items().size(), 2);
        QVERIFY(!v.model.finished());
        QVERIFY(!v.model.needsRefresh());
        QVERIFY(!v.model.notice());
        QVERIFY(!v.model.busy());
    }

    // The three statuses other than pending. With nothing left to choose, the item list is not
    // read.
    void finishedRequestsMakeOneCall_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("completed") << u"completed"_s;
        QTest::newRow("cancelled") << u"cancelled"_s;
        QTest::newRow("expired") << u"expired"_s;
    }
    // Waiting for one answer is enough here, since the load ends with the request itself. It
    // counts as a success even for an expired request, so no refresh is asked for.
    void finishedRequestsMakeOneCall()
    {
        QFETCH(QString, status);
        Vault v;
        v.service.route("GET", requestPath, answer(with(loginRequest(), u"status"_s, status)));
        QVERIFY(v.load(1));
        QCOMPARE(v.service.requests().size(), 1);
        QVERIFY(v.model.request());
        QVERIFY(v.model.finished());
        QVERIFY(v.model.items().isEmpty());
        QVERIFY(!v.model.needsRefresh());
    }

    // A body of null is a valid empty list, unlike an object without an items key, which the
    // failed-load rows below expect to be an error.
    void aNullItemListIsEmpty()
    {
        Vault v;
        v.service.route("GET", itemsPath, ScriptedResponse::json(200, "null"));
        QVERIFY(v.load(2));
        QVERIFY(v.model.request());
        QVERIFY(v.model.items().isEmpty());
        QVERIFY(!v.model.needsRefresh());
    }

    // An item is offered when its kind matches, its origins contain the request's origin and it
    // has the requested fields. Of the six entries, 1 and 6 remain: 2 is of the wrong kind, 3 and
    // 4 spell the origin differently, 5 lacks the username, and 6 lists the origin second, which
    // is enough.
    void usableItemsFitKindOriginAndFields()
    {
        const QJsonArray login{u"username"_s, u"password"_s};
        const QJsonArray origin{u"https://shop.example"_s};
        // Pads to a valid UUID for one digit only: eleven zeros plus the digit make the last group
        // of twelve. A two-digit number would give an invalid id.
        const auto id = [](int n) { return u"bbbbbbbb-0000-4000-8000-00000000000%1"_s.arg(n); };
        Vault v;
        v.service.route(
            "GET", itemsPath,
            answer({{u"items"_s,
                     QJsonArray{
                         item(id(1), u"login"_s, login, origin, 1),
                         item(id(2), u"identity"_s, QJsonArray{u"email"_s}, origin, 1),
                         item(id(3), u"login"_s, login, QJsonArray{u"https://Shop.example"_s}, 1),
                         item(id(4), u"login"_s, login, QJsonArray{u"https://shop.example/"_s}, 1),
                         item(id(5), u"login"_s, QJsonArray{u"password"_s}, origin, 1),
                         item(id(6), u"login"_s, login,
                              QJsonArray{u"https://a.example"_s, u"https://shop.example"_s}, 1),
                     }}}));
        QVERIFY(v.load(2));
        // All six entries are kept in items(); the filter applies to usableItems() alone and keeps
        // the list's order.
        QCOMPARE(v.model.items().size(), 6);
        QList<QUuid> usable;
        for (const VaultItem& entry : v.model.usableItems())
            usable.append(entry.id);
        QCOMPARE(usable, (QList<QUuid>{QUuid(id(1)), QUuid(id(6))}));
    }

    // In replace mode the target is fixed by the request, so no item may be picked. The label is
    // found by looking up the request's item id in the loaded list.
    void replaceModeOffersNoItemsAndNamesTheReplacedOne()
    {
        Vault v;
        v.service.route("GET", requestPath, answer(replaceRequest()));
        QVERIFY(v.load(2));
        QVERIFY(v.model.request());
        QVERIFY(v.model.usableItems().isEmpty());
        QCOMPARE(v.model.replacedLabel(), u"Shop account"_s);

        // Using an item is refused without a call, even the one being replaced.
        QVERIFY(v.act(Action::use(QUuid(shopLogin))));
        QVERIFY(v.posts().isEmpty());
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), otherNotice);
        // The refusal still counts as a mutation, because the action was started and then failed
        // on its own checks. Compare the revision mismatch and the refresh guard, which leave the
        // count at 0.
        QCOMPARE(v.model.mutation(), 1);

        Vault collect;
        QVERIFY(collect.load(2));
        QVERIFY(!collect.model.replacedLabel());
    }

    // Rows cover identity, revision, fields and origin. The origin must be a bare https origin;
    // the one extra tolerated is a single trailing slash.
    void requestsMustPassTheCheck_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("passes");
        const QJsonObject r = loginRequest();
        // Holds the request by reference, which works because the rows are built while the local
        // object is alive.
        const auto origin = [&r](const QString& text) { return with(r, u"origin"_s, text); };
        QTest::newRow("as sent") << r << true;
        // The id is valid but differs in its last digit, so the row fails for not being the
        // request the model was created for.
        QTest::newRow("another request")
            << with(r, u"id"_s, u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4c"_s) << false;
        QTest::newRow("revision 0") << with(r, u"revision"_s, 0) << false;
        QTest::newRow("revision -1") << with(r, u"revision"_s, -1) << false;
        QTest::newRow("no fields") << with(r, u"fields"_s, QJsonArray{}) << false;
        // One foreign field is enough to refuse the request, even next to a valid one such as
        // email.
        QTest::newRow("identity asking for a username")
            << with(identityRequest(), u"fields"_s, QJsonArray{u"email"_s, u"username"_s}) << false;
        QTest::newRow("login asking for a city")
            << with(r, u"fields"_s, QJsonArray{u"city"_s}) << false;
        QTest::newRow("identity fields") << identityRequest() << true;
        QTest::newRow("port") << origin(u"https://shop.example:8443"_s) << true;
        QTest::newRow("root path") << origin(u"https://shop.example/"_s) << true;
        QTest::newRow("unicode host") << origin(u"https://b\u00fccher.example"_s) << true;
        // URL parsing turns the scheme into lower case, so a check on the parsed URL alone would
        // let this and the next row through. The text as sent has to count too.
        QTest::newRow("HTTPS") << origin(u"HTTPS://shop.example"_s) << false;
        QTest::newRow("Https") << origin(u"Https://shop.example"_s) << false;
        QTest::newRow("http") << origin(u"http://shop.example"_s) << false;
        QTest::newRow("user") << origin(u"https://ada@shop.example"_s) << false;
        QTest::newRow("user and password") << origin(u"https://ada:pw@shop.example"_s) << false;
        // This row and the empty query and fragment rows hold a separator with nothing after it.
        // Testing whether the part is empty would miss them; its mere presence must refuse the
        // origin.
        QTest::newRow("empty user info") << origin(u"https://@shop.example"_s) << false;
        QTest::newRow("query") << origin(u"https://shop.example/?a=1"_s) << false;
        QTest::newRow("empty query") << origin(u"https://shop.example?"_s) << false;
        QTest::newRow("fragment") << origin(u"https://shop.example#top"_s) << false;
        QTest::newRow("empty fragment") << origin(u"https://shop.example/#"_s) << false;
        QTest::newRow("path") << origin(u"https://shop.example/login"_s) << false;
        QTest::newRow("double slash path") << origin(u"https://shop.example//"_s) << false;
        QTest::newRow("no host") << origin(u"https:///login"_s) << false;
        QTest::newRow("no authority") << origin(u"https:shop.example"_s) << false;
        QTest::newRow("not a URL") << origin(u"https://shop example"_s) << false;
        // Blanks are not trimmed away: an origin with blanks around it is refused rather than
        // repaired.
        QTest::newRow("leading blank") << origin(u" https://shop.example"_s) << false;
        QTest::newRow("trailing blank") << origin(u"https://shop.example "_s) << false;
    }
    // Checks each row twice: directly through the check function, then through a model that gets
    // the same request from the service.
    void requestsMustPassTheCheck()
    {
        QFETCH(QJsonObject, request);
        QFETCH(bool, passes);
        const auto decoded = VaultRequest::fromJson(request);
        // Each row must decode, bad ones included. That shows the refusal comes from the check and
        // not from the JSON reading.
        QVERIFY(decoded);
        QCOMPARE(BrowserVaultModel::checkVaultRequest(*decoded, requestId).has_value(), passes);

        // Through the model: a refused request is never taken and no item list is read.
        Vault v;
        v.service.route("GET", requestPath, answer(request));
        // A refused request ends the load after one answer; an accepted one goes on to the item
        // list, so two answers are due.
        QVERIFY(v.load(passes ? 2 : 1));
        QCOMPARE(v.model.request().has_value(), passes);
        QCOMPARE(v.model.needsRefresh(), !passes);
        QCOMPARE(v.model.notice(), passes ? std::nullopt : std::optional(otherNotice));
        QCOMPARE(v.service.requestsTo(itemsPath).size(), passes ? 1 : 0);
    }

    // The path column says which of the two calls fails. Both a bad status and a 200 whose body
    // cannot be used must end in a notice, with the same need to refresh.
    void failedLoadsSetTheNotice_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QString>("notice");
        QTest::newRow("401") << requestPath << ScriptedResponse::json(401, "{}")
                             << u"Your session expired. Sign in again to open the vault."_s;
        QTest::newRow("403") << requestPath << ScriptedResponse::json(403, "{}")
                             << u"Sign in as this assistant\u2019s owner to open the vault."_s;
        QTest::newRow("409 without a code")
            << requestPath << ScriptedResponse::json(409, R"({"error":"nope"})") << changedNotice;
        // A known code makes the client's Operation error: not the 409 row.
        QTest::newRow("409 with a known code")
            << requestPath << ScriptedResponse::json(409, R"({"error":"file_conflict"})")
            << otherNotice;
        QTest::newRow("404") << requestPath << ScriptedResponse::json(404, "{}") << otherNotice;
        QTest::newRow("500") << requestPath << ScriptedResponse::json(500, "") << otherNotice;
        QTest::newRow("not JSON") << requestPath << ScriptedResponse::json(200, "{") << otherNotice;
        QTest::newRow("null request")
            << requestPath << ScriptedResponse::json(200, "null") << otherNotice;
        QTest::newRow("items fail") << itemsPath << ScriptedResponse::json(401, "{}")
                                    << u"Your session expired. Sign in again to open the vault."_s;
        // An unknown field name in a single item fails the whole list; the item is not skipped.
        QTest::newRow("one bad item")
            << itemsPath
            << answer({{u"items"_s, QJsonArray{item(shopLogin, u"login"_s, QJsonArray{u"pin"_s},
                                                    QJsonArray{}, 1)}}})
            << otherNotice;
        QTest::newRow("listing without items")
            << itemsPath << ScriptedResponse::json(200, "{}") << otherNotice;
    }
    // When the item call fails, the request call has already succeeded, hence two answers;
    // otherwise the load stops after the first.
    void failedLoadsSetTheNotice()
    {
        QFETCH(QByteArray, path);
        QFETCH(ScriptedResponse, response);
        QFETCH(QString, notice);
        Vault v;
        v.service.route("GET", path, response);
        QVERIFY(v.load(path == itemsPath ? 2 : 1));
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), notice);
        // A failed item list leaves the request it read unapplied.
        QVERIFY(!v.model.request());
        QVERIFY(v.model.items().isEmpty());
    }

    // Contrast with a failed first load: here earlier data exists, and it stays visible while
    // needsRefresh marks it as out of date.
    void aFailedReloadKeepsWhatWasLoaded()
    {
        Vault v;
        QVERIFY(v.load(2));
        // Copied before the failing reload so that the whole request can be compared afterwards,
        // not just its revision.
        const auto loaded = v.model.request();
        v.service.route("GET", requestPath, ScriptedResponse::json(500, ""));
        QVERIFY(v.load(1));
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.request(), loaded);
        QCOMPARE(v.model.items().size(), 2);

        // While refresh is needed, actions do nothing at all.
        QVERIFY(v.act(Action::cancel()));
        QVERIFY(v.posts().isEmpty());
        QCOMPARE(v.model.mutation(), 0);
    }

    // Walks one model through revisions 4 and 5 while it holds 5. The steps build on each other:
    // the notice set by the first must survive the lower-revision load and go away with the equal
    // one.
    void revisionsOnlyMoveForward()
    {
        Vault v;
        QVERIFY(v.load(2));

        // An action at another revision: the notice, no call, no busy, no mutation.
        QSignalSpy busy(&v.model, &BrowserVaultModel::busyChanged);
        // Called directly and not through act, since the refusal happens within the call and the
        // spy must show that busy never changed.
        v.model.performVaultAction(Action::cancel(), 4);
        QCOMPARE(busy.count(), 0);
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), changedNotice);
        QCOMPARE(v.model.mutation(), 0);

        // A lower revision changes nothing, not even the notice.
        v.service.route(
            "GET", requestPath,
            answer(with(with(loginRequest(), u"revision"_s, 4), u"reason"_s, u"old"_s)));
        QSignalSpy changes(&v.model, &BrowserVaultModel::requestChanged);
        // Both calls are still made for the older request; its result is dropped only when the
        // load would be applied. The load succeeded, yet the refresh flag stays set.
        QVERIFY(v.load(2));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(v.model.request()->revision, 5);
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), changedNotice);

        // An equal revision is applied and clears both.
        v.service.route("GET", requestPath, answer(with(loginRequest(), u"reason"_s, u"new"_s)));
        // The reason text differs while the revision is again 5, so the new text proves that the
        // answer was applied and not skipped as already known.
        QVERIFY(v.load(2));
        QCOMPARE(v.model.request()->reason, u"new"_s);
        QVERIFY(!v.model.needsRefresh());
        QVERIFY(!v.model.notice());
        QVERIFY(v.posts().isEmpty());
    }

    // The second load brings identical data and must emit nothing, which is why two loads leave
    // each count at 1.
    void propertiesNotifyOnlyOnChange()
    {
        Vault v;
        QSignalSpy request(&v.model, &BrowserVaultModel::requestChanged);
        QSignalSpy items(&v.model, &BrowserVaultModel::itemsChanged);
        QSignalSpy notice(&v.model, &BrowserVaultModel::noticeChanged);
        QSignalSpy refresh(&v.model, &BrowserVaultModel::needsRefreshChanged);
        QSignalSpy busy(&v.model, &BrowserVaultModel::busyChanged);
        QSignalSpy mutation(&v.model, &BrowserVaultModel::mutationChanged);
        QVERIFY(v.load(2));
        QVERIFY(v.load(2));
        QCOMPARE(request.count(), 1);
        QCOMPARE(items.count(), 1);
        QCOMPARE(notice.count(), 0);
        QCOMPARE(refresh.count(), 0);

        v.service.route(
            "POST", cancelPath,
            answer(with(with(loginRequest(), u"status"_s, u"cancelled"_s), u"revision"_s, 6)));
        QVERIFY(v.act(Action::cancel()));
        // Busy goes on and off, giving two signals. The request and the items each reach two as
        // well: once for the load, once for the cancel, which replaces the request and empties the
        // list.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(mutation.count(), 1);
        QCOMPARE(request.count(), 2);
        QCOMPARE(items.count(), 2);
        QCOMPARE(notice.count(), 0);
    }

    // The calls column counts the answers to wait for. A usable request leads on to the item list,
    // so request, cancel and items make 3; a failure ends the load, so request and cancel make 2.
    // The 150 ms delay lets the cancel finish first.
    void anActionMakesALoadInFlightDropItsResult_data()
    {
        QTest::addColumn<ScriptedResponse>("loadAnswer");
        QTest::addColumn<int>("calls");
        QTest::newRow("a newer request")
            << answer(with(with(loginRequest(), u"revision"_s, 9), u"reason"_s, u"from the load"_s),
                      std::chrono::milliseconds(150))
            << 3;
        ScriptedResponse failure = ScriptedResponse::json(500, "");
        failure.delay = std::chrono::milliseconds(150);
        QTest::newRow("a failure") << failure << 2;
    }
    // The load's answer is out of date as soon as an action starts, whether it is good news or
    // bad. Neither its data nor its error notice may replace what the action brought.
    void anActionMakesALoadInFlightDropItsResult()
    {
        QFETCH(ScriptedResponse, loadAnswer);
        QFETCH(int, calls);
        Vault v;
        QVERIFY(v.load(2));
        const QJsonObject cancelled =
            with(with(loginRequest(), u"status"_s, u"cancelled"_s), u"revision"_s, 6);
        v.service.route("POST", cancelPath, answer(cancelled));
        // The action starts while the service holds the load's answer.
        v.service.route("GET", requestPath, [&](const RecordedRequest&) {
            // A load in flight does not make the model busy, so the action is accepted here.
            // Revision 5 is still the loaded one at this point.
            v.model.performVaultAction(Action::cancel(), 5);
            return loadAnswer;
        });
        const int before = v.answers.handled();
        v.model.loadVaultRequest();
        QVERIFY(v.answers.waitFor(before + calls));
        QVERIFY(!v.model.busy());
        QCOMPARE(v.model.mutation(), 1);
        QCOMPARE(v.model.request()->status, Status::Cancelled);
        // The dropped load carried revision 9, higher than 6. The revision rule alone would have
        // let it in, so this shows that the action itself made the load void.
        QCOMPARE(v.model.request()->revision, 6);
        QVERIFY(!v.model.needsRefresh());
        QVERIFY(!v.model.notice());
    }

    // While an action runs, further loads and actions are dropped, not queued: after it ends there
    // is still one post and just the one request read from the first load.
    void busyRefusesLoadsAndSecondActions()
    {
        Vault v;
        QVERIFY(v.load(2));
        v.service.route(
            "POST", cancelPath,
            answer(with(with(loginRequest(), u"status"_s, u"cancelled"_s), u"revision"_s, 6),
                   std::chrono::milliseconds(100)));
        v.model.performVaultAction(Action::cancel(), 5);
        // Busy is set within the call, before control returns to the event loop, so a second click
        // handled right afterwards is already refused.
        QVERIFY(v.model.busy());
        v.model.loadVaultRequest();
        v.model.performVaultAction(Action::cancel(), 5);
        QVERIFY(QTest::qWaitFor([&] { return !v.model.busy(); }, 5000));
        QCOMPARE(v.posts().size(), 1);
        QCOMPARE(v.service.requestsTo(requestPath).size(), 1);
        QCOMPARE(v.model.mutation(), 1);

        // A finished request takes no further action.
        QVERIFY(v.model.finished());
        // Passes 6, the revision now held, so a revision mismatch cannot be the reason for the
        // refusal. The finished status is, and the mutation count stays at 1.
        QVERIFY(v.act(Action::cancel(), 6));
        QCOMPARE(v.posts().size(), 1);
        QCOMPARE(v.model.mutation(), 1);
    }

    // A cancel also succeeds when the request turns out to be completed, since it is settled
    // either way. Pending and expired answers do not confirm it.
    void cancelSendsAnEmptyObject_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("cancelled") << u"cancelled"_s << true;
        QTest::newRow("completed") << u"completed"_s << true;
        QTest::newRow("pending") << u"pending"_s << false;
        QTest::newRow("expired") << u"expired"_s << false;
    }
    // The cancel body is an empty JSON object with its content type, not an empty body. The
    // request revision is not sent; it is compared locally before the call.
    void cancelSendsAnEmptyObject()
    {
        QFETCH(QString, status);
        QFETCH(bool, succeeds);
        Vault v;
        QVERIFY(v.load(2));
        v.service.route("POST", cancelPath,
                        answer(with(with(loginRequest(), u"status"_s, status), u"revision"_s, 6)));
        QVERIFY(v.act(Action::cancel()));
        const auto posts = v.posts();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, cancelPath);
        QCOMPARE(posts[0].body, QByteArray("{}"));
        QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/json"));

        // The answer is kept either way.
        QCOMPARE(v.model.request()->revision, 6);
        QCOMPARE(rawValue(v.model.request()->status), status);
        QCOMPARE(v.model.needsRefresh(), !succeeds);
        QCOMPARE(v.model.notice(), succeeds ? std::nullopt : std::optional(otherNotice));
        // The list is emptied when the action succeeds, not whenever the status is final: after an
        // expired answer the request is updated but the items stay.
        QCOMPARE(v.model.items().isEmpty(), succeeds);
        QVERIFY(!v.model.busy());
    }

    // Using an item sends a reference to it and no field values. The service gets two revisions: 5
    // for the request and 3 for the item as listed.
    void useSendsTheItemReference()
    {
        Vault v;
        QVERIFY(v.load(2));
        QJsonObject completed =
            with(with(loginRequest(), u"status"_s, u"completed"_s), u"revision"_s, 6);
        completed.insert(
            u"result"_s,
            fixtureObject(u"vault/items.json"_s).value(u"items"_s).toArray().at(0).toObject());
        v.service.route("POST", completePath, answer(completed));
        // The id goes in as upper case and is expected in lower case in the body, because it
        // passes through a QUuid.
        QVERIFY(v.act(Action::use(QUuid(shopLogin.toUpper()))));
        const auto posts = v.posts();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, completePath);
        QCOMPARE(parsed(posts[0].body), (QJsonObject{{u"requestRevision"_s, 5},
                                                     {u"existingItemId"_s, shopLogin},
                                                     {u"existingRevision"_s, 3}}));
        QVERIFY(v.model.finished());
        QVERIFY(v.model.request()->result);
        QVERIFY(v.model.items().isEmpty());
        QVERIFY(!v.model.needsRefresh());
        QVERIFY(!v.model.notice());
    }

    // The id is in the loaded list, so being listed is not enough: the item must also fit the
    // request. The action starts, is refused before a call and leaves the model idle.
    void useOfAnItemThatDoesNotFitSendsNothing()
    {
        Vault v;
        QVERIFY(v.load(2));
        QVERIFY(v.act(Action::use(QUuid(homeIdentity)))); // the identity item
        QVERIFY(v.posts().isEmpty());
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), otherNotice);
        QCOMPARE(v.model.mutation(), 1);
        QVERIFY(!v.model.busy());
    }

    // Shows how a draft becomes a new item: the label is trimmed, values are not, empty ones are
    // left out, and fields foreign to the kind are dropped. Without a replace there is no
    // expectedRevision, and the allowed origin is the request's own.
    void saveSendsANewIdentity()
    {
        Vault v;
        v.service.route("GET", requestPath, answer(identityRequest()));
        QVERIFY(v.load(2));
        v.service.route(
            "POST", completePath,
            answer(with(with(identityRequest(), u"status"_s, u"completed"_s), u"revision"_s, 6)));
        VaultDraft draft(u"  Home\n"_s);
        // The request asks for email and phone alone, yet the full name is sent too, as it belongs
        // to the identity kind. City is empty and the password is not an identity field, so both
        // are missing from the expected body.
        draft.values = {{VaultField::FullName, u"Ada Lovelace"_s},
                        {VaultField::Email, u" ada@example.com "_s},
                        {VaultField::Phone, u"555"_s},
                        {VaultField::City, QString()},
                        {VaultField::Password, u"not an identity field"_s}};
        QVERIFY(v.act(Action::save(draft)));
        const auto posts = v.posts();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, completePath);
        QCOMPARE(parsed(posts[0].body),
                 (QJsonObject{
                     {u"requestRevision"_s, 5},
                     {u"item"_s,
                      QJsonObject{{u"kind"_s, u"identity"_s},
                                  {u"label"_s, u"Home"_s},
                                  {u"allowedOrigins"_s, QJsonArray{u"https://shop.example"_s}},
                                  {u"values"_s, QJsonObject{{u"fullName"_s, u"Ada Lovelace"_s},
                                                            {u"email"_s, u" ada@example.com "_s},
                                                            {u"phone"_s, u"555"_s}}}}}}));
        QVERIFY(v.model.finished());
        QVERIFY(!v.model.needsRefresh());
    }

    void saveInReplaceModeKeepsTheItemsOrigins()
    {
        Vault v;
        v.service.route("GET", requestPath, answer(replaceRequest()));
        v.service.route(
            "GET", itemsPath,
            answer({{u"items"_s,
                     QJsonArray{
                         item(shopLogin, u"login"_s, QJsonArray{u"username"_s, u"password"_s},
                              QJsonArray{u"https://shop.example"_s, u"https://m.shop.example"_s}, 3,
                              u"Shop account"_s)}}}));
        QVERIFY(v.load(2));
        v.service.route(
            "POST", completePath,
            answer(with(with(replaceRequest(), u"status"_s, u"completed"_s), u"revision"_s, 6)));
        VaultDraft draft(u"Shop account"_s);
        draft.values = {{VaultField::Username, u"ada"_s}, {VaultField::Password, u"n3w"_s}};
        QVERIFY(v.act(Action::save(draft)));
        const auto posts = v.posts();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(parsed(posts[0].body),
                 (QJsonObject{
                     {u"requestRevision"_s, 5},
                     {u"item"_s,
                      QJsonObject{{u"kind"_s, u"login"_s},
                                  {u"label"_s, u"Shop account"_s},
                                  {u"allowedOrigins"_s, QJsonArray{u"https://shop.example"_s,
                                                                   u"https://m.shop.example"_s}},
                                  {u"values"_s, QJsonObject{{u"username"_s, u"ada"_s},
                                                            {u"password"_s, u"n3w"_s}}},
                                  {u"expectedRevision"_s, 3}}}}));
        QVERIFY(v.model.finished());
    }

    // The first four rows are faults in the draft and give the general notice. The last four are
    // replace requests whose target cannot be matched to a listed item at the expected revision,
    // which gives the changed notice.
    void refusedSavesSendNothing_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        // The label is judged after trimming, so two blanks count as no label.
        QTest::newRow("blank label") << loginRequest() << u"  "_s << u"pw"_s << otherNotice;
        QTest::newRow("label too long")
            << loginRequest() << QString(129, u'l') << u"pw"_s << otherNotice;
        QTest::newRow("missing password")
            << loginRequest() << u"Shop"_s << QString() << otherNotice;
        QTest::newRow("value too long")
            << loginRequest() << u"Shop"_s << QString(2049, u'p') << otherNotice;
        QTest::newRow("replaced item not listed")
            << with(replaceRequest(), u"itemId"_s, u"cccccccc-0000-4000-8000-000000000000"_s)
            << u"Shop"_s << u"pw"_s << changedNotice;
        // The request expects revision 2 while the list shows 3: the entry has changed since the
        // request was made.
        QTest::newRow("replaced item at another revision")
            << with(replaceRequest(), u"expectedRevision"_s, 2) << u"Shop"_s << u"pw"_s
            << changedNotice;
        QTest::newRow("no expected revision")
            << with(replaceRequest(), u"expectedRevision"_s, QJsonValue::Null) << u"Shop"_s
            << u"pw"_s << changedNotice;
        QTest::newRow("no item id") << with(replaceRequest(), u"itemId"_s, QJsonValue::Null)
                                    << u"Shop"_s << u"pw"_s << changedNotice;
    }
    // The username is always filled in, so the row's own fault decides the outcome. The requests
    // themselves pass the load; the refusal comes at the save.
    void refusedSavesSendNothing()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, label);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        Vault v;
        v.service.route("GET", requestPath, answer(request));
        QVERIFY(v.load(2));
        QVERIFY(v.model.request());
        VaultDraft draft(label);
        draft.values = {{VaultField::Username, u"ada"_s}, {VaultField::Password, password}};
        QVERIFY(v.act(Action::save(draft)));
        QVERIFY(v.posts().isEmpty());
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), notice);
        // One mutation without a post: these checks run after the action has begun, and the count
        // goes up even though nothing is sent.
        QCOMPARE(v.model.mutation(), 1);
        QVERIFY(!v.model.finished());
    }

    // keptRevision tells whether the answer was taken: 5 means the loaded request stayed, 7 and 8
    // mean the answer replaced it although the action failed.
    void unconfirmedAnswersFail_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<qint64>("keptRevision");
        // Completed and still at revision 5, so the row with another id fails for its id alone,
        // and the lower-revision row for its revision.
        const QJsonObject done = with(loginRequest(), u"status"_s, u"completed"_s);
        QTest::newRow("401") << ScriptedResponse::json(401, "{}")
                             << u"Your session expired. Sign in again to open the vault."_s
                             << qint64(5);
        QTest::newRow("403") << ScriptedResponse::json(403, "{}")
                             << u"Sign in as this assistant\u2019s owner to open the vault."_s
                             << qint64(5);
        QTest::newRow("409") << ScriptedResponse::json(409, "") << changedNotice << qint64(5);
        QTest::newRow("409 with a known code")
            << ScriptedResponse::json(409, R"({"code":"skill_conflict"})") << otherNotice
            << qint64(5);
        QTest::newRow("not a request")
            << ScriptedResponse::json(200, R"({"ok":true})") << otherNotice << qint64(5);
        QTest::newRow("a lower revision")
            << answer(with(done, u"revision"_s, 4)) << otherNotice << qint64(5);
        QTest::newRow("another request")
            << answer(with(done, u"id"_s, u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4c"_s)) << otherNotice
            << qint64(5);
        QTest::newRow("still pending, kept")
            << answer(with(loginRequest(), u"revision"_s, 7)) << otherNotice << qint64(7);
        // Not symmetric with cancel, which accepts a completed answer: a completion that comes
        // back cancelled has not delivered anything, so it fails, but the newer state is kept.
        QTest::newRow("cancelled is not a completion, kept")
            << answer(with(with(loginRequest(), u"status"_s, u"cancelled"_s), u"revision"_s, 8))
            << otherNotice << qint64(8);
    }
    // A 200 is not proof of success. The answer must be this request, not older than the held one,
    // and completed; otherwise the user is told to refresh.
    void unconfirmedAnswersFail()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QString, notice);
        QFETCH(qint64, keptRevision);
        Vault v;
        QVERIFY(v.load(2));
        v.service.route("POST", completePath, response);
        QVERIFY(v.act(Action::use(QUuid(shopLogin))));
        QCOMPARE(v.posts().size(), 1);
        QVERIFY(v.model.needsRefresh());
        QCOMPARE(v.model.notice(), notice);
        QCOMPARE(v.model.request()->revision, keptRevision);
        QCOMPARE(v.model.request()->id, requestId);
        QVERIFY(!v.model.busy());
        // Nothing more until a load succeeds.
        QVERIFY(v.act(Action::cancel(), keptRevision));
        QCOMPARE(v.posts().size(), 1);
    }

    // Only the plain 409 has the changed wording here. An operation error whose text is Conflict
    // does not get it, because the error's type decides and not its message.
    void theVaultErrorMessages()
    {
        QCOMPARE(vaultErrorMessage(APIError::unavailable(409)), changedNotice);
        QCOMPARE(vaultErrorMessage(APIError::unavailable(410)), otherNotice);
        QCOMPARE(vaultErrorMessage(APIError::ssoRequired()), otherNotice);
        QCOMPARE(vaultErrorMessage(APIError::operation(u"Conflict"_s)), otherNotice);
        QCOMPARE(vaultErrorMessage(TransportError{TransportError::Kind::Timeout, {}}), otherNotice);
        QCOMPARE(vaultErrorMessage(DecodeError::invalidResponse(u"x"_s)), otherNotice);
    }

    // Saves a password through a failing and a succeeding call with debug logging on, then
    // searches the captured messages for it.
    void aPasswordIsNeverLogged()
    {
        const QString password = u"correct-horse-battery-staple"_s;
        QStringList messages;
        // Set before the handler is installed, so no message arrives without a place to go.
        capturedMessages = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        // Turns on debug output for the categories, so that request logging, if it were to include
        // bodies, would show up in the capture.
        QLoggingCategory::setFilterRules(u"*.debug=true"_s);
        {
            // The inner scope destroys the model, client and service before the handler is
            // restored, so messages from their teardown are captured too.
            Vault v;
            QVERIFY(v.load(2));
            // First refused by the service, then accepted after a reload.
            v.service.routeSequence("POST", completePath,
                                    {ScriptedResponse::json(500, "{}"),
                                     answer(with(with(loginRequest(), u"status"_s, u"completed"_s),
                                                 u"revision"_s, 6))});
            VaultDraft draft(u"Shop"_s);
            draft.values = {{VaultField::Username, u"ada"_s}, {VaultField::Password, password}};
            QVERIFY(v.act(Action::save(draft)));
            QVERIFY(v.model.needsRefresh());
            // The failed save left needsRefresh set, which blocks actions. Without this reload the
            // second save would do nothing.
            QVERIFY(v.load(2));
            QVERIFY(v.act(Action::save(draft)));
            QVERIFY(v.model.finished());
            // Proves that the password really went out in the body; its absence from the log would
            // mean little otherwise.
            QVERIFY(v.posts().last().body.contains(password.toUtf8()));
            QVERIFY(!v.model.notice().value_or(QString()).contains(password));
        }
        // The old handler goes back before the pointer is cleared and the local list ends.
        qInstallMessageHandler(previous);
        capturedMessages = nullptr;
        QLoggingCategory::setFilterRules(QString());

        // The requests were logged, the password was not.
        QVERIFY(!messages.isEmpty());
        for (const QString& message : messages)
            QVERIFY2(!message.contains(password), "a logged message holds the password");
    }

    // The two rows destroy the model at its two kinds of pending call: reading the request and
    // posting an action.
    void destroyingTheModelAbortsItsCalls_data()
    {
        QTest::addColumn<bool>("duringAction");
        QTest::newRow("a load") << false;
        QTest::newRow("an action") << true;
    }
    // Builds its parts by hand instead of using Vault, since the model must go away while the
    // client and the service live on.
    void destroyingTheModelAbortsItsCalls()
    {
        QFETCH(bool, duringAction);
        FakeService service;
        APIClient client(service.endpoint());
        service.route("GET", itemsPath, answer(fixtureObject(u"vault/items.json"_s)));
        // For the action row the request is answered at once so the load can finish; for the load
        // row 50 ms keep it pending until the model is gone.
        service.route("GET", requestPath,
                      answer(loginRequest(), duringAction ? std::chrono::milliseconds(0)
                                                          : std::chrono::milliseconds(50)));
        service.route("POST", cancelPath, answer(loginRequest(), std::chrono::milliseconds(50)));
        service.route("GET", "/later", answer({}, std::chrono::milliseconds(150)));

        auto model = std::make_unique<BrowserVaultModel>(client, agentId, requestId);
        model->loadVaultRequest();
        if (duringAction) {
            // An action needs a loaded request. The request is applied after the item list has
            // been read too, so once it is there no load is left in flight.
            QVERIFY(QTest::qWaitFor([&] { return model->request().has_value(); }, 5000));
            model->performVaultAction(Action::cancel(), 5);
        }
        const QByteArray pending = duringAction ? cancelPath : requestPath;
        // Waits until the service has received the call. Destroying the model earlier could end a
        // call that never left the client, which is not the case under test.
        QVERIFY(QTest::qWaitFor([&] { return !service.requestsTo(pending).isEmpty(); }, 5000));
        model.reset();

        // A later answer outlasts the aborted one's delay; nothing reaches the gone model.
        const auto later = await<ServiceResult<QByteArray>>(
            [&](auto done) { return client.send({.path = "/later"_path}, std::move(done)); });
        // Two checks in one: that a result arrived and that the result is a success.
        QVERIFY(later && *later);
    }
};

// Runs the tests with a core application, which gives the event loop that networking and the waits
// need, without a display.
QTEST_GUILESS_MAIN(TestBrowserVaultModel)
#include "tst_browser_vault_model.moc"
