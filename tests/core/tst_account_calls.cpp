/*
 * Exercises typed GET requests and the sign-in and sign-out calls by running a real APIClient
 * against a scripted FakeService. A test first scripts the routes, then builds a client on the
 * service's endpoint, runs a call through getFrom or finish, and inspects the result together with
 * the recorded request or the cookies the client holds. Both helpers turn a callback-style call
 * into a plain value with two layers: the outer optional comes from the waiting, the inner result
 * carries success or the error. Slots ending in _data supply the rows for the slot of the same
 * name.
 */
#include "account/AccountCalls.h"
#include "api/APIClient.h"
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "wire/Agent.h"
#include "wire/Identity.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaCore::literals;
using namespace VorlaTest;

namespace {

// Smallest payload the typed GET can decode: one required string. The defaulted equality lets
// QCOMPARE check whole lists of items by value.
struct Item {
    QString name;
    bool operator==(const Item&) const = default;
    static Decoded<Item> fromJson(const QJsonObject& object)
    {
        JsonReader r(object);
        Item item{r.required<QString>(u"name")};
        // finish turns the item into the Decoded result, so it has to come after the reads whose
        // outcome it reports.
        return r.finish(std::move(item));
    }
};

// Runs one GET and returns its outcome as a value: await supplies the done callback and
// client.get<T> delivers the result to it. Callers test the outer optional before they touch the
// inner result, as in "items && *items". When T is itself an optional, a third layer has to be
// unwrapped.
template <typename T>
std::optional<ServiceResult<T>> getFrom(APIClient& client, const APIRequest& request)
{
    return await<ServiceResult<T>>(
        [&](auto done) { return client.get<T>(request, std::move(done)); });
}

// The same bridge for AccountCalls, whose calls report success or an error but no value. The
// caller passes a lambda that starts the call with the given callback and returns its handle, so a
// switch over several calls fits into one lambda.
std::optional<ServiceResult<void>>
finish(const std::function<RequestHandle(AccountCalls::DoneCallback)>& start)
{
    return await<ServiceResult<void>>([&](auto done) { return start(std::move(done)); });
}

// The domain is set by hand because this cookie goes straight into the storage, with no response
// from which a host could be taken.
QNetworkCookie sessionCookie(const QString& host)
{
    QNetworkCookie c("skelvane.session", "token");
    c.setDomain(host);
    c.setPath(QStringLiteral("/"));
    c.setSecure(true);
    return c;
}

} // namespace

// Each slot builds its own service and client, so recorded requests and cookies do not carry over
// from one test or data row to the next.
class TestAccountCalls : public QObject {
    Q_OBJECT
private slots:
    void typedGet()
    {
        FakeService service;
        service.route("GET", "/items",
                      ScriptedResponse::json(200, R"([{"name":"a"},{"name":"b"}])"));
        service.route("GET", "/empty", ScriptedResponse::json(200, "[]"));
        service.route("GET", "/object", ScriptedResponse::json(200, R"({"name":"a"})"));
        service.route("GET", "/null", ScriptedResponse::json(200, "null"));
        APIClient client(service.endpoint());

        const auto items = getFrom<QList<Item>>(client, {.path = "/items"_path});
        QVERIFY(items && *items);
        // The extra parentheses keep the commas of the braced list inside a single macro argument.
        QCOMPARE(**items, (QList<Item>{{"a"}, {"b"}}));
        QCOMPARE(service.requests().last().method, QByteArray("GET"));
        // Without query items the query must stay empty, and a GET that carries no body must not
        // announce a content type.
        QVERIFY(service.requests().last().rawQuery.isEmpty());
        QVERIFY(!service.requests().last().hasHeader("Content-Type"));

        const auto empty = getFrom<QList<Item>>(client, {.path = "/empty"_path});
        // An empty array is a success that holds an empty list, not an error and not an absent
        // value.
        QVERIFY(empty && *empty && (*empty)->isEmpty());

        // An object where a list is expected is a decoding error, not an APIError.
        const auto object = getFrom<QList<Item>>(client, {.path = "/object"_path});
        QVERIFY(object && !*object);
        QCOMPARE(errorAs<DecodeError>(object->error())->kind, DecodeError::Kind::TypeMismatch);

        // JSON null is a valid answer when T is optional: the request succeeds and the innermost
        // optional is empty. The same T fed with an object gives a filled one. The three
        // conditions ask in turn whether a result arrived, whether it is a success and whether it
        // holds an item.
        const auto absent = getFrom<std::optional<Item>>(client, {.path = "/null"_path});
        QVERIFY(absent && *absent && !(*absent)->has_value());
        const auto present = getFrom<std::optional<Item>>(client, {.path = "/object"_path});
        QVERIFY(present && *present && (*present)->has_value());
    }

    void readsTheIdentityAndTheAgents()
    {
        FakeService service;
        // The paths are spelled out here while the requests below use the StagingAPI constants, so
        // a changed constant no longer meets its route and the test fails.
        service.route(
            "GET", "/api/v1/me",
            ScriptedResponse::json(200, fixtureBytes(QStringLiteral("wire/identity.json"))));
        // The replies are used in order: the first agents request gets the fixture, the second the
        // list with the malformed id. Changing the order of the requests below would break both
        // checks.
        service.routeSequence(
            "GET", "/api/v1/agents",
            {ScriptedResponse::json(200, fixtureBytes(QStringLiteral("wire/agents.json"))),
             ScriptedResponse::json(200,
                                    R"([{"id":"not-a-uuid","name":"a","runtime":"assistant"}])")});
        APIClient client(service.endpoint());

        const auto me = getFrom<Identity>(client, {.path = StagingAPI::mePath});
        QVERIFY(me && *me);
        const auto agents = getFrom<QList<Agent>>(client, {.path = StagingAPI::agentsPath});
        QVERIFY(agents && *agents);
        QVERIFY(!(*agents)->isEmpty());

        // One agent with a malformed id fails the whole list with the decoder's error.
        const auto broken = getFrom<QList<Agent>>(client, {.path = StagingAPI::agentsPath});
        QVERIFY(broken && !*broken);
        const DecodeError* error = errorAs<DecodeError>(broken->error());
        QVERIFY(error);
        // The id is a string, so its type is right and only its content is wrong, hence
        // DataCorrupted and not TypeMismatch. The path starts with an index because the root of
        // the document is the array itself.
        QCOMPARE(error->kind, DecodeError::Kind::DataCorrupted);
        QCOMPARE(error->path, QStringLiteral("[0].id"));
    }

    // The key z is given before a so that sorting would show: sorted items would go out as
    // a=2&z=1.
    void typedGetSendsQueryItemsInOrder()
    {
        FakeService service;
        service.route("GET", "/items", ScriptedResponse::json(200, "[]"));
        APIClient client(service.endpoint());
        QVERIFY(getFrom<QList<Item>>(client,
                                     {.path = "/items"_path, .query = {{"z", "1"}, {"a", "2"}}}));
        QCOMPARE(service.requests().last().rawQuery, QByteArray("z=1&a=2"));
    }

    // Pairs a call number with the path and the exact body it must produce. The number selects a
    // case in the switch of signInBodies, so a new row needs its own case there; otherwise it
    // would run the email call in the default branch.
    void signInBodies_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body"); // %1: the origin
        QTest::newRow("google") << 0 << QByteArray("/api/auth/sign-in/social")
                                << QByteArray(
                                       R"({"callbackURL":"%1/agent","disableRedirect":true,)"
                                       R"("idToken":{"token":"g.token"},"provider":"google"})");
        // With both names empty the user object is left out altogether, not sent with two empty
        // strings.
        QTest::newRow("apple without a name")
            << 1 << QByteArray("/api/auth/sign-in/social")
            << QByteArray(R"({"callbackURL":"%1/agent","disableRedirect":true,)"
                          R"("idToken":{"nonce":"n","token":"a.token"},"provider":"apple"})");
        // One name is enough to bring in the user object. The missing half then goes out as an
        // empty string: lastName in this row, firstName in the next.
        QTest::newRow("apple with a first name")
            << 2 << QByteArray("/api/auth/sign-in/social")
            << QByteArray(
                   R"({"callbackURL":"%1/agent","disableRedirect":true,)"
                   R"("idToken":{"nonce":"n","token":"a.token","user":{"name":{"firstName":"Ada","lastName":""}}},)"
                   R"("provider":"apple"})");
        QTest::newRow("apple with a last name")
            << 3 << QByteArray("/api/auth/sign-in/social")
            << QByteArray(
                   R"({"callbackURL":"%1/agent","disableRedirect":true,)"
                   R"("idToken":{"nonce":"n","token":"a.token","user":{"name":{"firstName":"","lastName":"L"}}},)"
                   R"("provider":"apple"})");
        // Values go out exactly as given: nothing trimmed.
        QTest::newRow("email") << 4 << QByteArray("/api/auth/sign-in/email")
                               << QByteArray(
                                      "{\"email\":\" me@x.example \",\"password\":\"p\\\"w\"}");
    }
    // Compares the sent body byte for byte, so key order, spacing and escaping count as much as
    // the values.
    void signInBodies()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        FakeService service;
        service.route("POST", path, ScriptedResponse{});
        APIClient client(service.endpoint());
        const auto result = finish([&](auto done) {
            switch (which) {
            case 0:
                return AccountCalls::signInWithGoogle(client, "g.token", std::move(done));
            case 1:
                return AccountCalls::signInWithApple(client, "a.token", "n", {}, {},
                                                     std::move(done));
            case 2:
                return AccountCalls::signInWithApple(client, "a.token", "n", "Ada", {},
                                                     std::move(done));
            case 3:
                return AccountCalls::signInWithApple(client, "a.token", "n", {}, "L",
                                                     std::move(done));
            default:
                return AccountCalls::signInWithEmail(client, " me@x.example ", "p\"w",
                                                     std::move(done));
            }
        });
        QVERIFY(result && *result);
        // Checked before last() is used, so a repeated or additional request cannot go unnoticed.
        QCOMPARE(service.requests().size(), 1);
        // The origin is known only once the service exists, so the rows carry %1 and it is filled
        // in here: "%1/agent" becomes the origin followed by /agent. The email body has no %1 and
        // is compared unchanged.
        QCOMPARE(service.requests().last().body, body.replace("%1", service.origin().toUtf8()));
    }

    void signInsPostTheirBodies_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("which");
        QTest::newRow("google") << QByteArray("/api/auth/sign-in/social") << 0;
        QTest::newRow("apple") << QByteArray("/api/auth/sign-in/social") << 1;
        QTest::newRow("email") << QByteArray("/api/auth/sign-in/email") << 2;
    }
    // Covers what surrounds the body: the method, the content type, the cookie taken from the
    // reply and the session signal.
    void signInsPostTheirBodies()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, which);
        FakeService service;
        // The reply body is not JSON, yet the sign-in must succeed. Success therefore rests on the
        // status and not on decoding the body.
        service.route(
            "POST", path,
            ScriptedResponse{
                200, {{"Set-Cookie", "skelvane.session=abc; Path=/; Secure"}}, "not json", {}});
        APIClient client(service.endpoint());
        // The spy must be attached before the call starts, or a signal emitted while the reply is
        // handled would be missed.
        QSignalSpy changes(&client, &APIClient::sessionDidChange);

        const auto result = finish([&](auto done) {
            switch (which) {
            case 0:
                return AccountCalls::signInWithGoogle(client, "t", std::move(done));
            case 1:
                return AccountCalls::signInWithApple(client, "t", "n", {}, {}, std::move(done));
            default:
                return AccountCalls::signInWithEmail(client, "e", "p", std::move(done));
            }
        });
        QVERIFY(result && *result);
        const RecordedRequest& request = service.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The single Set-Cookie header must raise the signal exactly once and leave exactly one
        // cookie in the storage.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(client.cookieStorage()->cookies().size(), 1);
    }

    // Sends the same sign-in twice and relies on the order of the scripted replies. The plain 401
    // becomes SignedOut; the 403 becomes SsoRequired, with the problem type in its body naming
    // that condition.
    void signInFailures()
    {
        FakeService service;
        service.routeSequence(
            "POST", "/api/auth/sign-in/social",
            {ScriptedResponse::json(401, "{}"),
             ScriptedResponse::json(403,
                                    R"({"type":"urn:vorla:problem:organization-sso-required"})")});
        APIClient client(service.endpoint());
        const auto first = finish([&](auto done) {
            return AccountCalls::signInWithGoogle(client, "t", std::move(done));
        });
        QCOMPARE(errorAs<APIError>(first.value().error())->kind(), APIError::Kind::SignedOut);
        const auto second = finish([&](auto done) {
            return AccountCalls::signInWithGoogle(client, "t", std::move(done));
        });
        QCOMPARE(errorAs<APIError>(second.value().error())->kind(), APIError::Kind::SsoRequired);
    }

    // Success and clearing go together in these rows: 204, 200 and 401 succeed and empty the
    // storage, while 500 and 403 fail and leave it alone. After such a failure the session may
    // still be alive on the server, and the cookie is still there for another attempt.
    void signOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("cookiesKept");
        QTest::newRow("204 clears") << 204 << true << false;
        QTest::newRow("200 clears") << 200 << true << false;
        // The service holds no session any more: signed out already, dead cookies go.
        QTest::newRow("401 counts as signed out") << 401 << true << false;
        QTest::newRow("500 keeps the cookies") << 500 << false << true;
        QTest::newRow("403 keeps the cookies") << 403 << false << true;
    }
    void signOut()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        QFETCH(bool, cookiesKept);
        FakeService service;
        service.route("POST", "/api/auth/sign-out", ScriptedResponse::json(status, "{}"));
        APIClient client(service.endpoint());
        client.cookieStorage()->insertCookie(sessionCookie(client.endpoint().host()));
        // An unrelated cookie next to the session cookie makes the final count telling: 0 means
        // everything was cleared, 1 would mean that just one of them went, and 2 means nothing was
        // touched.
        QNetworkCookie other("theme", "dark");
        other.setDomain(client.endpoint().host());
        client.cookieStorage()->insertCookie(other);

        const auto result =
            finish([&](auto done) { return AccountCalls::signOut(client, std::move(done)); });
        QVERIFY(result);
        // Failure is the expected outcome in some rows, so the presence of a value is compared
        // with the column and not simply required.
        QCOMPARE(result->has_value(), succeeds);
        QCOMPARE(client.cookieStorage()->cookies().size(), cookiesKept ? 2 : 0);
        const RecordedRequest& request = service.requests().last();
        // Sign-out has nothing to say but still sends an empty JSON object with its content type,
        // not an empty body.
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }
};

// Runs the tests under a QCoreApplication, which gives the network calls an event loop without
// needing a display. The moc include below is required because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestAccountCalls)
#include "tst_account_calls.moc"
