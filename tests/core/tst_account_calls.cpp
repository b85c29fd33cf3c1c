#include "api/APIClient.h"
#include "api/CookieStorage.h"
#include "wire/Agent.h"
#include "wire/Identity.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

namespace {

struct Item {
    QString name;
    bool operator==(const Item&) const = default;
    static Decoded<Item> fromJson(const QJsonObject& object)
    {
        JsonReader r(object);
        Item item{r.required<QString>(u"name")};
        return r.finish(std::move(item));
    }
};

template <typename T>
std::optional<ServiceResult<T>> getFrom(APIClient& client, const QString& path,
                                        const QueryItems& query = {})
{
    return await<ServiceResult<T>>([&](auto done) {
        return client.get<T>(path, query, {}, std::function<void(ServiceResult<T>)>(done));
    });
}

std::optional<ServiceResult<void>>
finish(const std::function<RequestHandle(APIClient::DoneCallback)>& start)
{
    return await<ServiceResult<void>>([&](auto done) { return start(std::move(done)); });
}

QNetworkCookie sessionCookie(const QString& host)
{
    QNetworkCookie c("skelvane.session", "token");
    c.setDomain(host);
    c.setPath(QStringLiteral("/"));
    c.setSecure(true);
    return c;
}

} // namespace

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

        const auto items = getFrom<QList<Item>>(client, QStringLiteral("/items"));
        QVERIFY(items && *items);
        QCOMPARE(**items, (QList<Item>{{"a"}, {"b"}}));
        QCOMPARE(service.requests().last().method, QByteArray("GET"));
        QVERIFY(service.requests().last().rawQuery.isEmpty());
        QVERIFY(!service.requests().last().hasHeader("Content-Type"));

        const auto empty = getFrom<QList<Item>>(client, QStringLiteral("/empty"));
        QVERIFY(empty && *empty && (*empty)->isEmpty());

        // An object where a list is expected is a decoding error, not an APIError.
        const auto object = getFrom<QList<Item>>(client, QStringLiteral("/object"));
        QVERIFY(object && !*object);
        QCOMPARE(errorAs<DecodeError>(object->error())->kind, DecodeError::Kind::TypeMismatch);

        const auto absent = getFrom<std::optional<Item>>(client, QStringLiteral("/null"));
        QVERIFY(absent && *absent && !(*absent)->has_value());
        const auto present = getFrom<std::optional<Item>>(client, QStringLiteral("/object"));
        QVERIFY(present && *present && (*present)->has_value());
    }

    void readsTheIdentityAndTheAgents()
    {
        FakeService service;
        service.route(
            "GET", "/api/v1/me",
            ScriptedResponse::json(200, fixtureBytes(QStringLiteral("wire/identity.json"))));
        service.routeSequence(
            "GET", "/api/v1/agents",
            {ScriptedResponse::json(200, fixtureBytes(QStringLiteral("wire/agents.json"))),
             ScriptedResponse::json(200,
                                    R"([{"id":"not-a-uuid","name":"a","runtime":"assistant"}])")});
        APIClient client(service.endpoint());

        const auto me = getFrom<Identity>(client, StagingAPI::mePath);
        QVERIFY(me && *me);
        const auto agents = getFrom<QList<Agent>>(client, StagingAPI::agentsPath);
        QVERIFY(agents && *agents);
        QVERIFY(!(*agents)->isEmpty());

        // One agent with a malformed id fails the whole list with the decoder's error.
        const auto broken = getFrom<QList<Agent>>(client, StagingAPI::agentsPath);
        QVERIFY(broken && !*broken);
        const DecodeError* error = errorAs<DecodeError>(broken->error());
        QVERIFY(error);
        QCOMPARE(error->kind, DecodeError::Kind::DataCorrupted);
        QCOMPARE(error->path, QStringLiteral("[0].id"));
    }

    void typedGetSendsQueryItemsInOrder()
    {
        FakeService service;
        service.route("GET", "/items", ScriptedResponse::json(200, "[]"));
        APIClient client(service.endpoint());
        QVERIFY(getFrom<QList<Item>>(client, QStringLiteral("/items"), {{"z", "1"}, {"a", "2"}}));
        QCOMPARE(service.requests().last().rawQuery, QByteArray("z=1&a=2"));
    }

    void signInBodies()
    {
        APIClient client(Endpoint::service());
        QCOMPARE(client.googleSignInBody(QStringLiteral("g.token")),
                 QByteArray(R"({"callbackURL":"https://app.vorla.ai/agent","disableRedirect":true,)"
                            R"("idToken":{"token":"g.token"},"provider":"google"})"));
        QCOMPARE(client.appleSignInBody(QStringLiteral("a.token"), QStringLiteral("n"),
                                        std::nullopt, std::nullopt),
                 QByteArray(R"({"callbackURL":"https://app.vorla.ai/agent","disableRedirect":true,)"
                            R"("idToken":{"nonce":"n","token":"a.token"},"provider":"apple"})"));
        QCOMPARE(
            client.appleSignInBody(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("Ada"),
                                   std::nullopt),
            QByteArray(
                R"({"callbackURL":"https://app.vorla.ai/agent","disableRedirect":true,)"
                R"("idToken":{"nonce":"n","token":"a","user":{"name":{"firstName":"Ada","lastName":""}}},)"
                R"("provider":"apple"})"));
        QCOMPARE(
            client.appleSignInBody(QStringLiteral("a"), QStringLiteral("n"), std::nullopt,
                                   QStringLiteral("L")),
            QByteArray(
                R"({"callbackURL":"https://app.vorla.ai/agent","disableRedirect":true,)"
                R"("idToken":{"nonce":"n","token":"a","user":{"name":{"firstName":"","lastName":"L"}}},)"
                R"("provider":"apple"})"));
        // Values go out exactly as given: nothing trimmed.
        QCOMPARE(
            APIClient::emailSignInBody(QStringLiteral(" me@x.example "), QStringLiteral("p\"w")),
            QByteArray("{\"email\":\" me@x.example \",\"password\":\"p\\\"w\"}"));
    }

    void signInsPostTheirBodies_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("which");
        QTest::newRow("google") << QByteArray("/api/auth/sign-in/social") << 0;
        QTest::newRow("apple") << QByteArray("/api/auth/sign-in/social") << 1;
        QTest::newRow("email") << QByteArray("/api/auth/sign-in/email") << 2;
    }
    void signInsPostTheirBodies()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, which);
        FakeService service;
        service.route(
            "POST", path,
            ScriptedResponse{
                200, {{"Set-Cookie", "skelvane.session=abc; Path=/; Secure"}}, "not json", {}});
        APIClient client(service.endpoint());
        int changes = 0;
        client.sessionDidChange = [&] { ++changes; };

        const auto result = finish([&](auto done) {
            switch (which) {
            case 0:
                return client.signInWithGoogle(QStringLiteral("t"), std::move(done));
            case 1:
                return client.signInWithApple(QStringLiteral("t"), QStringLiteral("n"), {}, {},
                                              std::move(done));
            default:
                return client.signInWithEmail(QStringLiteral("e"), QStringLiteral("p"),
                                              std::move(done));
            }
        });
        QVERIFY(result && *result);
        const RecordedRequest& request = service.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QByteArray expected =
            which == 0   ? client.googleSignInBody(QStringLiteral("t"))
            : which == 1 ? client.appleSignInBody(QStringLiteral("t"), QStringLiteral("n"), {}, {})
                         : APIClient::emailSignInBody(QStringLiteral("e"), QStringLiteral("p"));
        QCOMPARE(request.body, expected);
        QVERIFY(expected.contains(("\"" + service.origin() + "/agent\"").toUtf8()) || which == 2);
        QCOMPARE(changes, 1);
        QCOMPARE(client.cookieStorage()->cookies().size(), 1);
    }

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
            return client.signInWithGoogle(QStringLiteral("t"), std::move(done));
        });
        QCOMPARE(errorAs<APIError>(first.value().error())->kind(), APIError::Kind::SignedOut);
        const auto second = finish([&](auto done) {
            return client.signInWithGoogle(QStringLiteral("t"), std::move(done));
        });
        QCOMPARE(errorAs<APIError>(second.value().error())->kind(), APIError::Kind::SsoRequired);
    }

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
        client.cookieStorage()->insertCookie(sessionCookie(client.endpoint().host));
        QNetworkCookie other("theme", "dark");
        other.setDomain(client.endpoint().host);
        client.cookieStorage()->insertCookie(other);

        const auto result = finish([&](auto done) { return client.signOut(std::move(done)); });
        QVERIFY(result);
        QCOMPARE(result->has_value(), succeeds);
        QCOMPARE(client.cookieStorage()->cookies().size(), cookiesKept ? 2 : 0);
        const RecordedRequest& request = service.requests().last();
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }
};

QTEST_GUILESS_MAIN(TestAccountCalls)
#include "tst_account_calls.moc"
