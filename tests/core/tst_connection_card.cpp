/*
 * Runs ConnectionCardModel through a real APIClient against a scripted FakeService, and checks
 * what it sends and the state it ends in. A load GETs the request and, when that is pending, its
 * credential form, while an action POSTs to a path below the request. A test scripts its answers
 * with service.route before it triggers the call, since the model reads whatever the route holds
 * when the call arrives. Callbacks come through the event loop, so Card waits for them before the
 * test looks at request, form, notice, busy and revision.
 */
#include "api/APIClient.h"
#include "workspace/ConnectionCardModel.h"

#include "FakeService.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using Action = ConnectionCardModel::Action;

namespace {

// Written in upper case here but in lower case in basePath, so every path comparison also checks
// that the model puts the agent id into the URL in lower case and without braces.
const QUuid agentId(u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);
const QString requestId = u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s;
const QByteArray basePath = "/api/v1/agents/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3/app-connections/"
                            "requests";
const QByteArray requestPath = basePath + "/6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const QByteArray credentialPath = requestPath + "/credential";

// Failed actions end in this text, while failed loads end in the next one, so a test can tell from
// the notice which of the two went wrong.
const QString generic = u"Couldn\u2019t reach Vorla. Check your connection and try again."_s;
const QString unavailable = u"A requested connection is unavailable. Tap Retry to check again."_s;

// Only the status and authorization state vary, because these are what the tests use to steer the
// model and to tell one answer from another.
QJsonObject requestJson(const QString& status, const QString& authorizationState = u"none"_s)
{
    return {{u"id"_s, requestId},
            {u"app"_s, u"linear"_s},
            {u"status"_s, status},
            {u"authorizationState"_s, authorizationState},
            {u"expiresAt"_s, u"2025-05-01T10:00:00Z"_s},
            {u"url"_s, u"https://example.test/r"_s}};
}

// The first field is named apiKey and any further one other, so formJson(2, 1) gives two distinct
// fields. Two revisions are in play: the number at the top level, and the text r2 inside the
// descriptor, which a submitted key sends back as schemaRevision.
QJsonObject formJson(int fieldCount, std::optional<qint64> revision)
{
    QJsonArray fields;
    for (int i = 0; i < fieldCount; ++i)
        fields.append(QJsonObject{{u"name"_s, i == 0 ? u"apiKey"_s : u"other"_s},
                                  {u"label"_s, u"API key"_s},
                                  {u"required"_s, true},
                                  {u"secret"_s, true}});
    QJsonObject form{
        {u"descriptor"_s, QJsonObject{{u"revision"_s, u"r2"_s}, {u"fields"_s, fields}}}};
    // Without a value the key is left out altogether rather than sent as null, which is how the
    // tests get a form that has no revision.
    if (revision)
        form.insert(u"revision"_s, *revision);
    return form;
}

// Always a 200. QJsonDocument holds only an object or an array at its top level, so null is
// spelled out by hand; a value that is neither null nor an object gives an empty body. The delay
// keeps the answer back, which lets a test overlap two calls.
ScriptedResponse answer(const QJsonValue& value, std::chrono::milliseconds delay = {})
{
    QByteArray body = value.isNull() ? QByteArray("null")
                      : value.isObject()
                          ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                          : QByteArray();
    ScriptedResponse response = ScriptedResponse::json(200, body);
    response.delay = delay;
    return response;
}

// The code is pasted between quotes without escaping, so pass only plain identifiers such as
// credential_rejected.
ScriptedResponse errorCode(int status, const QByteArray& code)
{
    return ScriptedResponse::json(status, "{\"error\":\"" + code + "\"}");
}

// The members depend on each other in this order: the client needs the endpoint of a service that
// already exists, and the model needs the client. They are destroyed in reverse, so the model goes
// first.
struct Card {
    FakeService service;
    APIClient client{service.endpoint()};
    ConnectionCardModel model;

    // The default routes describe a pending request with a form of one field at revision 7. A test
    // that needs something else routes the same path again, and the later route wins. The routes
    // are fixed to requestId, so a card built with another id has to add its own.
    explicit Card(const QString& id = requestId) : model(client, agentId, id)
    {
        service.route("GET", requestPath, answer(requestJson(u"pending"_s)));
        service.route("GET", credentialPath, answer(formJson(1, 7)));
    }

    // False means the callback did not come within five seconds. True says only that the load
    // ended, since a failed load calls back too; the notice tells the two apart.
    [[nodiscard]] bool load()
    {
        bool finished = false;
        model.load([&finished] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, 5000);
    }

    // The address the action returned, or nothing when it did not finish.
    std::optional<std::optional<QUrl>> perform(Action action)
    {
        // The outer optional says whether the action finished, the inner one whether it gave an
        // address. A bare QVERIFY on the result therefore passes for a failed action as well, as
        // long as it called back.
        std::optional<std::optional<QUrl>> result;
        model.perform(std::move(action), [&result](std::optional<QUrl> url) { result = url; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        return result;
    }

    // Leaves out the GETs, so a test can count what an action submitted even though loading, and
    // submitting a key, fetch things first.
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : service.requests())
            if (r.method == "POST")
                out.append(r);
        return out;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test builds its own Card for each row, so routes, recorded requests
// and model state don't carry over.
class TestConnectionCard : public QObject {
    Q_OBJECT

private slots:
    void loadsAPendingRequestWithItsForm()
    {
        Card card;
        QVERIFY(card.load());
        QVERIFY(card.model.isPending());
        QCOMPARE(card.model.request()->app, u"linear"_s);
        QVERIFY(card.model.form());
        QCOMPARE(card.model.form()->revision, 7);
        // The order matters as well as the count: the request comes first, because its status
        // decides whether the form is fetched at all.
        QCOMPARE(card.service.requests().size(), 2);
        QCOMPARE(card.service.requests().at(0).path, requestPath);
        QCOMPARE(card.service.requests().at(1).path, credentialPath);
        QVERIFY(!card.model.notice());
    }

    void loadsOtherStatusesWithoutAForm_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("form");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("calls");
        // The credential route would answer with a good form here, so the single call shows that
        // the model doesn't ask for one once the request is completed.
        QTest::newRow("completed") << u"completed"_s << QJsonValue(formJson(1, 1)) << false << 1;
        // A null form is a valid answer and not a failure: the request stays pending, both calls
        // are made, and there is simply no form.
        QTest::newRow("pending, null form")
            << u"pending"_s << QJsonValue(QJsonValue::Null) << true << 2;
    }
    void loadsOtherStatusesWithoutAForm()
    {
        QFETCH(QString, status);
        QFETCH(QJsonValue, form);
        QFETCH(bool, pending);
        QFETCH(int, calls);
        Card card;
        card.service.route("GET", requestPath, answer(requestJson(status)));
        card.service.route("GET", credentialPath, answer(form));
        QVERIFY(card.load());
        QVERIFY(card.model.request());
        QCOMPARE(card.model.isPending(), pending);
        QVERIFY(!card.model.form());
        QCOMPARE(card.service.requests().size(), calls);
    }

    void aFailedLoadKeepsTheRequestAndShowsTheNotice_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("request 404") << requestPath << 404 << QByteArray("{}");
        // A 200 is not enough. The id is a number and the other keys are absent, so decoding fails
        // and has to end in the same notice as an HTTP error.
        QTest::newRow("request undecodable") << requestPath << 200 << QByteArray("{\"id\":1}");
        QTest::newRow("form 500") << credentialPath << 500 << QByteArray("{}");
        QTest::newRow("form undecodable") << credentialPath << 200 << QByteArray("[]");
        QTest::newRow("sso 403")
            << requestPath << 403
            << QByteArray(R"({"type":"urn:vorla:problem:organization-sso-required"})");
    }
    void aFailedLoadKeepsTheRequestAndShowsTheNotice()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Card card;
        QVERIFY(card.load());
        // Taken after a good load, so the comparison below is against real values and not against
        // an empty model.
        const auto before = card.model.request();
        const auto formBefore = card.model.form();
        // Gives the request a new authorization state before the failure is scripted. In the form
        // rows this answer arrives intact and only the form fails, yet the old request must
        // remain, so the model may apply the two only together. In the request rows the next route
        // replaces this one.
        card.service.route("GET", requestPath, answer(requestJson(u"pending"_s, u"changed"_s)));
        card.service.route("GET", path, ScriptedResponse::json(status, body));
        QVERIFY(card.load());
        QCOMPARE(card.model.notice(), unavailable);
        QCOMPARE(card.model.request(), before);
        QCOMPARE(card.model.form(), formBefore);

        // Retry clears the notice first; a good answer then leaves it clear.
        card.service.route("GET", path,
                           answer(path == requestPath ? QJsonValue(requestJson(u"pending"_s))
                                                      : QJsonValue(formJson(1, 8))));
        QSignalSpy notices(&card.model, &ConnectionCardModel::noticeChanged);
        bool done = false;
        card.model.retry([&done] { done = true; });
        // Checked before the event loop runs again, so the one change seen here is retry clearing
        // the notice within the call itself, ahead of any answer.
        QCOMPARE(notices.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(!card.model.notice());
    }

    void actionsSendTheirBodies_data()
    {
        // Kind 0 is use, 1 is connect and 2 is cancel. The numbers belong to this test;
        // failuresBecomeNotices uses 1 for key and 2 for connect.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("authorizationState");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        const QByteArray account = requestPath + "/account";
        const QByteArray authorize = requestPath + "/authorize";
        QTest::newRow("use") << 0 << u"none"_s << account
                             << QByteArray(R"({"connectionId":"conn/1"})");
        QTest::newRow("connect expired")
            << 1 << u"expired"_s << authorize << QByteArray(R"({"renew":true})");
        // The state is compared exactly. Only the lower-case expired asks for a renewal, so
        // Expired sends renew as false, just as active does.
        QTest::newRow("connect Expired")
            << 1 << u"Expired"_s << authorize << QByteArray(R"({"renew":false})");
        QTest::newRow("connect active")
            << 1 << u"active"_s << authorize << QByteArray(R"({"renew":false})");
        QTest::newRow("cancel") << 2 << u"none"_s << requestPath + "/cancel" << QByteArray("{}");
    }
    void actionsSendTheirBodies()
    {
        QFETCH(int, kind);
        QFETCH(QString, authorizationState);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        Card card;
        card.service.route("GET", requestPath,
                           answer(requestJson(u"pending"_s, authorizationState)));
        QVERIFY(card.load());
        const QJsonObject completed = requestJson(u"completed"_s);
        // Connect is answered with a wrapper holding the request and the address to open, while
        // use and cancel get the bare request. The model has to decode by action, not by the look
        // of the body.
        card.service.route(
            "POST", path,
            answer(kind == 1 ? QJsonValue(QJsonObject{{u"request"_s, completed},
                                                      {u"authorizationUrl"_s,
                                                       u"https://auth.example.test/start?x=1"_s}})
                             : QJsonValue(completed)));
        const Action action = kind == 0   ? Action::use(u"conn/1"_s)
                              : kind == 1 ? Action::connect()
                                          : Action::cancel();
        const auto result = card.perform(action);
        QVERIFY(result);
        QCOMPARE(card.posts().size(), 1);
        QCOMPARE(card.posts().first().path, path);
        // Compared byte for byte, so the body must be compact JSON with its keys in the order
        // given in the rows. Even cancel, which has nothing to say, must send an empty object.
        QCOMPARE(card.posts().first().body, body);
        QCOMPARE(card.posts().first().header("Content-Type"), QByteArray("application/json"));
        // Only connect yields an address; the other two finish with an empty inner optional, which
        // is success here and not an error.
        QCOMPARE(result->has_value(), kind == 1);
        if (kind == 1)
            QCOMPARE(**result, QUrl(u"https://auth.example.test/start?x=1"_s));
        QCOMPARE(card.model.request()->status, u"completed"_s);
        QVERIFY(!card.model.busy());
        QVERIFY(!card.model.notice());
        // Starts at 0 and goes up once for the applied answer. An action that sends nothing leaves
        // it alone, as performNeedsAPendingRequest checks.
        QCOMPARE(card.model.revision(), 1);
    }

    void aKeyGoesThroughAFreshForm_data()
    {
        QTest::addColumn<std::optional<qint64>>("revision");
        QTest::addColumn<QByteArray>("body");
        // The card loads with revision 7, so the 9 in this body can only come from the form
        // fetched again when the key is submitted.
        QTest::newRow("with revision")
            << std::optional<qint64>(9)
            << QByteArray(R"({"fields":{"apiKey":"sk-1"},"revision":9,"schemaRevision":"r2"})");
        // A form without a revision must lead to a body without that key, not to a null, a zero or
        // the 7 left over from the load.
        QTest::newRow("without revision")
            << std::optional<qint64>()
            << QByteArray(R"({"fields":{"apiKey":"sk-1"},"schemaRevision":"r2"})");
    }
    void aKeyGoesThroughAFreshForm()
    {
        QFETCH(std::optional<qint64>, revision);
        QFETCH(QByteArray, body);
        Card card;
        QVERIFY(card.load());
        const auto loadedForm = card.model.form();
        // Set after the load, so the model holds one form while the service now offers another.
        // The POST goes to the same path as this GET and differs only in its method.
        card.service.route("GET", credentialPath, answer(formJson(1, revision)));
        card.service.route("POST", credentialPath, answer(requestJson(u"completed"_s)));
        QVERIFY(card.perform(Action::key(u"sk-1"_s)));
        QCOMPARE(card.posts().size(), 1);
        QCOMPARE(card.posts().first().body, body);
        // The fresh form does not replace the loaded one.
        QCOMPARE(card.model.form(), loadedForm);
        QCOMPARE(card.model.request()->status, u"completed"_s);
        QVERIFY(!card.model.notice());
    }

    // A single key can fill only one field. With none, with two, or with no descriptor to read
    // them from, the model can't tell where the key goes and must stop before it posts.
    void aKeyNeedsAFormOfOneField_data()
    {
        QTest::addColumn<QJsonObject>("form");
        QTest::newRow("no field") << formJson(0, 1);
        QTest::newRow("two fields") << formJson(2, 1);
        QTest::newRow("no descriptor") << QJsonObject{{u"revision"_s, 1}};
    }
    void aKeyNeedsAFormOfOneField()
    {
        QFETCH(QJsonObject, form);
        Card card;
        QVERIFY(card.load());
        // The loaded form still has exactly one field. It is the fresh one that is unfit, so a
        // check against the loaded form alone would let the POST through.
        card.service.route("GET", credentialPath, answer(form));
        // Spelled out in full to tell finished without an address from never finished: the outer
        // optional must hold a value and the inner one must not.
        QCOMPARE(card.perform(Action::key(u"sk-1"_s)),
                 std::optional<std::optional<QUrl>>(std::optional<QUrl>()));
        QVERIFY(card.posts().isEmpty());
        QCOMPARE(card.model.notice(), generic);
        QVERIFY(!card.model.busy());
    }

    void failuresBecomeNotices_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<std::optional<QString>>("notice");
        QTest::addColumn<bool>("keyRejected");
        QTest::addColumn<QString>("status");
        const auto text = [](const QString& s) { return std::optional<QString>(s); };
        // A rejected key is reported through keyRejected alone and leaves the notice empty. Every
        // other row is the reverse, a notice with the flag down.
        QTest::newRow("key rejected") << 1 << errorCode(400, "credential_rejected")
                                      << std::optional<QString>() << true << u"pending"_s;
        QTest::newRow("key unconfirmed code")
            << 1 << errorCode(409, "credential_unconfirmed")
            << text(u"The connection is unconfirmed. Check its status before submitting the key "
                    "again."_s)
            << false << u"pending"_s;
        QTest::newRow("key answered pending")
            << 1 << answer(requestJson(u"pending"_s, u"fresh"_s))
            << text(
                   u"Connection is unconfirmed. Enter the key again only when you want to retry."_s)
            << false << u"pending"_s;
        // The answer decodes, so its status is applied and the card shows failed. The notice is
        // there because the request did not come back completed.
        QTest::newRow("use answered pending")
            << 0 << answer(requestJson(u"failed"_s))
            << text(u"That account wasn't confirmed. Try again or add another account."_s) << false
            << u"failed"_s;
        QTest::newRow("use 500") << 0 << ScriptedResponse::json(500, "{}") << text(generic) << false
                                 << u"pending"_s;
        QTest::newRow("use signed out")
            << 0 << ScriptedResponse::json(401, "{}") << text(generic) << false << u"pending"_s;
        QTest::newRow("use undecodable") << 0 << ScriptedResponse::json(200, "{\"status\":1}")
                                         << text(generic) << false << u"pending"_s;
        // The answer carries a request with status x, but the card must stay pending: a connect
        // answer whose address can't be used is dropped whole, request included. The same goes for
        // the connect rows below.
        QTest::newRow("connect http")
            << 2
            << answer(QJsonObject{{u"request"_s, requestJson(u"x"_s)},
                                  {u"authorizationUrl"_s, u"http://auth.example.test/"_s}})
            << text(generic) << false << u"pending"_s;
        // QUrl lowers the scheme when it parses, so this row passes only if the model looks at the
        // text as it was sent and accepts https in lower case alone.
        QTest::newRow("connect HTTPS")
            << 2
            << answer(QJsonObject{{u"request"_s, requestJson(u"x"_s)},
                                  {u"authorizationUrl"_s, u"HTTPS://auth.example.test/"_s}})
            << text(generic) << false << u"pending"_s;
        QTest::newRow("connect no url")
            << 2 << answer(QJsonObject{{u"request"_s, requestJson(u"x"_s)}}) << text(generic)
            << false << u"pending"_s;
        // The prefix is right but the host contains a space, so the check on the scheme is not
        // enough and the parsed address must be valid too.
        QTest::newRow("connect unparsable")
            << 2
            << answer(QJsonObject{{u"request"_s, requestJson(u"x"_s)},
                                  {u"authorizationUrl"_s, u"https://exa mple.test/"_s}})
            << text(generic) << false << u"pending"_s;
    }
    void failuresBecomeNotices()
    {
        QFETCH(int, kind);
        QFETCH(ScriptedResponse, response);
        QFETCH(std::optional<QString>, notice);
        QFETCH(bool, keyRejected);
        QFETCH(QString, status);
        Card card;
        QVERIFY(card.load());
        // Kinds here are 0 for use, 1 for key and 2 for connect. A key is posted to the credential
        // path itself, not to a path of its own.
        const QByteArray path = kind == 0   ? requestPath + "/account"
                                : kind == 1 ? credentialPath
                                            : requestPath + "/authorize";
        card.service.route("POST", path, response);
        const Action action = kind == 0   ? Action::use(u"c"_s)
                              : kind == 1 ? Action::key(u"sk"_s)
                                          : Action::connect();
        const auto result = card.perform(action);
        QVERIFY(result);
        QVERIFY(!result->has_value());
        QCOMPARE(card.model.notice(), notice);
        QCOMPARE(card.model.keyRejected(), keyRejected);
        QCOMPARE(card.model.request()->status, status);
        QVERIFY(!card.model.busy());
    }

    void theNextActionClearsARejectedKey()
    {
        Card card;
        QVERIFY(card.load());
        card.service.route("POST", credentialPath, errorCode(400, "credential_rejected"));
        QVERIFY(card.perform(Action::key(u"bad"_s)));
        QVERIFY(card.model.keyRejected());
        // The second action is made to fail on purpose, which shows that the flag falls because a
        // new action began and not because one succeeded.
        card.service.route("POST", requestPath + "/account", ScriptedResponse::json(500, "{}"));
        // Created after the rejection, so it counts only the change back to false and not the one
        // that raised the flag.
        QSignalSpy rejected(&card.model, &ConnectionCardModel::keyRejectedChanged);
        QVERIFY(card.perform(Action::use(u"c"_s)));
        QVERIFY(!card.model.keyRejected());
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(card.model.notice(), generic);
    }

    void cancelAnsweredNullLeavesNoRequest()
    {
        Card card;
        QVERIFY(card.load());
        // For cancel a null body is a proper answer meaning that no request is left. It is applied
        // like any other, so the revision goes up to 1.
        card.service.route("POST", requestPath + "/cancel", answer(QJsonValue(QJsonValue::Null)));
        QVERIFY(card.perform(Action::cancel()));
        QVERIFY(!card.model.request());
        QVERIFY(!card.model.isPending());
        // Nothing to answer any more.
        QVERIFY(card.perform(Action::cancel()));
        QCOMPARE(card.posts().size(), 1);
        QCOMPARE(card.model.revision(), 1);
    }

    void performNeedsAPendingRequest()
    {
        Card card;
        // Nothing has been loaded yet, so there is no request to act on. The action must still
        // call back, or a caller waiting for it would hang.
        QCOMPARE(card.perform(Action::connect()),
                 std::optional<std::optional<QUrl>>(std::optional<QUrl>()));
        card.service.route("GET", requestPath, answer(requestJson(u"completed"_s)));
        QVERIFY(card.load());
        // The refused action must not even flicker: busy never changes, so a view bound to it
        // doesn't redraw for a call that did nothing.
        QSignalSpy busy(&card.model, &ConnectionCardModel::busyChanged);
        QVERIFY(card.perform(Action::cancel()));
        QVERIFY(card.posts().isEmpty());
        QCOMPARE(card.model.revision(), 0);
        QCOMPARE(busy.size(), 0);
    }

    // A load in flight when an action begins drops its answer; only its notice may appear.
    void aLoadOverlappingAnActionDropsItsAnswer()
    {
        Card card;
        QVERIFY(card.load());
        // The delay of 300 ms lets the action, whose answer has none, finish first. The stale
        // state marks this answer, so it would show if it were applied late and turned the
        // completed card back to pending.
        card.service.route(
            "GET", requestPath,
            answer(requestJson(u"pending"_s, u"stale"_s), std::chrono::milliseconds(300)));
        bool loaded = false;
        card.model.load([&loaded] { loaded = true; });
        card.service.route("POST", requestPath + "/account", answer(requestJson(u"completed"_s)));
        QVERIFY(card.perform(Action::use(u"c"_s)));
        QCOMPARE(card.model.request()->status, u"completed"_s);
        // The dropped load still calls back. Only after that do the next two checks prove
        // anything, because before it the stale answer might not have arrived.
        QVERIFY(QTest::qWaitFor([&] { return loaded; }, 5000));
        QCOMPARE(card.model.request()->status, u"completed"_s);
        QCOMPARE(card.model.request()->authorizationState, u"none"_s);

        // A load while an action runs sends nothing; retry still clears the notice.
        card.service.route("GET", requestPath, answer(requestJson(u"pending"_s)));
        // Brings the card back to pending, since the action above completed it and a further
        // action would otherwise be refused.
        QVERIFY(card.load());
        card.service.route("POST", requestPath + "/account",
                           answer(requestJson(u"completed"_s), std::chrono::milliseconds(200)));
        // Produces a notice while the request stays pending, so that the start of the next action
        // has something to clear.
        card.service.route("GET", requestPath, ScriptedResponse::json(500, "{}"));
        QVERIFY(card.load());
        QCOMPARE(card.model.notice(), unavailable);
        // Drops the record of everything so far, so the final count covers just the action and the
        // load attempted during it.
        card.service.clearRequests();
        bool performed = false;
        // Called on the model directly because Card::perform would wait for the end, and the load
        // has to be tried while the POST is still held back for 200 ms.
        card.model.perform(Action::use(u"c"_s),
                           [&performed](std::optional<QUrl>) { performed = true; });
        QVERIFY(!card.model.notice());
        bool reloaded = false;
        card.model.load([&reloaded] { reloaded = true; });
        // No event loop has run since the call, so the callback must come from within load itself
        // when an action is running.
        QVERIFY(reloaded);
        QVERIFY(QTest::qWaitFor([&] { return performed; }, 5000));
        // The one request is the POST; the load added no GET.
        QCOMPARE(card.service.requests().size(), 1);
    }

    void aFailingLoadInFlightStillShowsItsNotice()
    {
        Card card;
        QVERIFY(card.load());
        card.service.route("GET", requestPath,
                           ScriptedResponse{500, {}, "{}", std::chrono::milliseconds(300)});
        bool loaded = false;
        card.model.load([&loaded] { loaded = true; });
        card.service.route("POST", requestPath + "/account", answer(requestJson(u"completed"_s)));
        QVERIFY(card.perform(Action::use(u"c"_s)));
        // The action is over and succeeded, while the load is still held back. The notice seen
        // after the wait can therefore only come from the load.
        QVERIFY(!card.model.notice());
        QVERIFY(QTest::qWaitFor([&] { return loaded; }, 5000));
        QCOMPARE(card.model.notice(), unavailable);
    }

    void aCancelledLoadAppliesNothing()
    {
        Card card;
        card.service.route("GET", requestPath,
                           ScriptedResponse{500, {}, "{}", std::chrono::milliseconds(100)});
        bool loaded = false;
        card.model.load([&loaded] { loaded = true; });
        card.model.cancelLoad();
        // Waits well past the 100 ms delay, so an answer that was still going to be applied would
        // have shown itself by now.
        QTest::qWait(300);
        QVERIFY(!loaded);
        QVERIFY(!card.model.notice());
    }

    // As a path segment, an empty id would address the list itself, and a dot or two dots would be
    // resolved away: basePath/.. ends at app-connections. The model must refuse these ids before
    // it builds a URL.
    void idsThatWouldStepAsideSendNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dot dot") << u".."_s;
    }
    void idsThatWouldStepAsideSendNothing()
    {
        QFETCH(QString, id);
        Card card(id);
        // The load counts as finished even though nothing was sent, and it leaves the same notice
        // as one the service refused.
        QVERIFY(card.load());
        QVERIFY(card.service.requests().isEmpty());
        QCOMPARE(card.model.notice(), unavailable);
    }

    void anIdIsOneSegment()
    {
        Card card(u"a/../b?c#d"_s);
        // Slash, question mark and hash become %2F, %3F and %23, so the id can't add a segment or
        // start a query or fragment. The two dots may stay as they are, because they no longer
        // form a segment by themselves.
        const QByteArray encoded = basePath + "/a%2F..%2Fb%3Fc%23d";
        card.service.route("GET", encoded, answer(requestJson(u"pending"_s)));
        card.service.route("GET", encoded + "/credential", answer(formJson(1, 1)));
        QVERIFY(card.load());
        QCOMPARE(card.service.requests().first().path, encoded);
        QVERIFY(card.model.isPending());
    }
};

// Makes a main with a QCoreApplication and no GUI, whose event loop the network calls and the
// waits rely on. The moc include after it is needed because the class with Q_OBJECT is declared in
// a .cpp.
QTEST_GUILESS_MAIN(TestConnectionCard)
#include "tst_connection_card.moc"
