/*
 * Runs the organization sign-on calls against a FakeService and checks how the addresses reached
 * during sign-on are judged. In the request tests a route is scripted first, an APIClient is
 * pointed at the service's endpoint, and run() turns the callback-style call into a returned
 * value; the test then checks that value and, in several cases, the recorded request. The outer
 * optional must be checked before the AccountResult inside it, which holds either a value or a
 * failure. Decoding and ssoOutcome are pure functions of their input here and need no service.
 */
#include "account/AccountAPI.h"
#include "account/OrganizationSSO.h"
#include "api/SsoProblems.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

using Outcome = OrganizationSSO::Outcome;

// The optional is part of the expectation: nullopt is itself a verdict, meaning that the address
// settles nothing.
Q_DECLARE_METATYPE(std::optional<VorlaCore::OrganizationSSO::Outcome>)

namespace {

// Hands await's completion callback to a call that takes a ResultCallback and returns what that
// callback received. Callers must name T, because it cannot be deduced from a lambda passed as a
// std::function.
template <typename T>
std::optional<AccountResult<T>>
run(const std::function<RequestHandle(OrganizationSSO::ResultCallback<T>)>& start)
{
    return await<AccountResult<T>>([&](auto done) { return start(std::move(done)); });
}

// Starts sign-on with a fixed provider and address. startAnswersOnlyHttps compares the sent body
// with these same two values, so they have to change together.
std::optional<AccountResult<QUrl>> start(APIClient& client)
{
    return run<QUrl>([&](auto done) {
        return OrganizationSSO::startSSO(client, QStringLiteral("okta-acme"),
                                         QStringLiteral("ann@acme.test"), std::move(done));
    });
}

// A start answer. moc misreads raw strings holding "//", so these are built instead.
QByteArray urlBody(const QByteArray& url)
{
    // Nothing is escaped, so the url must not contain quotes or backslashes, or the body stops
    // being the intended JSON.
    return "{\"url\":\"" + url + "\"}";
}

} // namespace

// Tests that talk to a service create their own, so scripted answers and recorded requests do not
// carry over from one test or row to the next.
class TestOrganizationSSO : public QObject {
    Q_OBJECT
private slots:
    void problemConstantIsAMemberOfTheSet()
    {
        QCOMPARE(OrganizationSSO::organizationSSORequiredProblem,
                 QStringLiteral("urn:vorla:problem:organization-sso-required"));
        QVERIFY(ssoRequiredProblems().contains(organizationSsoRequiredProblem));
        // Fixes the size of the set, so adding or removing a problem type fails here until the
        // test is updated.
        QCOMPARE(ssoRequiredProblems().size(), 2);
    }

    // One table serves three types, with the first column choosing the decoder. Failing rows also
    // name the error kind and the path of the member at fault, which is empty when the top-level
    // value itself is wrong.
    void decodesTheWireTypes_data()
    {
        QTest::addColumn<int>("type"); // 0 Discovery, 1 Redirect, 2 Current
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("kind"); // DecodeError::Kind when it does not decode
        QTest::addColumn<QString>("path");

        // Filler for rows that decode, where kind and path are not compared.
        const int none = -1;
        // An absent member and a null member are different errors for a required value: "{}" gives
        // KeyNotFound for url, while a null url gives ValueNotFound.
        const int missing = int(DecodeError::Kind::KeyNotFound);
        const int null = int(DecodeError::Kind::ValueNotFound);
        const int mistyped = int(DecodeError::Kind::TypeMismatch);
        const int corrupted = int(DecodeError::Kind::DataCorrupted);
        QTest::newRow("discovery, empty") << 0 << QByteArray("{}") << true << none << QString();
        // For the optional providerId, null counts as absent and is no error, although a number
        // still is.
        QTest::newRow("discovery, null")
            << 0 << QByteArray(R"({"providerId":null})") << true << none << QString();
        QTest::newRow("discovery, provider")
            << 0 << QByteArray(R"({"providerId":"p"})") << true << none << QString();
        QTest::newRow("discovery, number")
            << 0 << QByteArray(R"({"providerId":7})") << false << mistyped << "providerId";
        QTest::newRow("discovery, array") << 0 << QByteArray("[]") << false << mistyped << "";
        QTest::newRow("redirect") << 1 << urlBody("https://idp.test/start?a=1") << true << none
                                  << QString();
        QTest::newRow("redirect, no url") << 1 << QByteArray("{}") << false << missing << "url";
        QTest::newRow("redirect, null url")
            << 1 << QByteArray(R"({"url":null})") << false << null << "url";
        QTest::newRow("redirect, empty url") << 1 << urlBody("") << false << corrupted << "url";
        // The opening bracket of the IPv6 host is never closed. The value is a text but not a
        // usable URL, so it counts as corrupted data and not as a type mismatch.
        QTest::newRow("redirect, unparsable url")
            << 1 << urlBody("https://[::1") << false << corrupted << "url";
        QTest::newRow("redirect, url a number")
            << 1 << QByteArray(R"({"url":1})") << false << mistyped << "url";
        QTest::newRow("current") << 2 << QByteArray(R"({"email":"a@b.c","providerId":"p"})") << true
                                 << none << QString();
        QTest::newRow("current, no provider")
            << 2 << QByteArray(R"({"email":"a@b.c","providerId":null})") << true << none
            << QString();
        QTest::newRow("current, no email")
            << 2 << QByteArray(R"({"providerId":"p"})") << false << missing << "email";
    }

    void decodesTheWireTypes()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, kind);
        QFETCH(QString, path);

        std::optional<DecodeError> error;
        if (type == 0) {
            const auto discovery = decodeBody<OrganizationSSO::Discovery>(body);
            if (discovery) {
                const QJsonObject object = jsonObject(body);
                // Reads the raw JSON to get the expectation: a provider is due exactly when the
                // member is a string. A missing or null member is not one, so both must leave
                // providerId empty.
                QCOMPARE(discovery->providerId.has_value(), object.value(u"providerId").isString());
            } else {
                error = discovery.error();
            }
        } else if (type == 1) {
            const auto redirect = decodeBody<OrganizationSSO::Redirect>(body);
            if (redirect)
                QCOMPARE(redirect->url, QUrl(QStringLiteral("https://idp.test/start?a=1")));
            else
                error = redirect.error();
        } else {
            const auto current = decodeBody<OrganizationSSO::Current>(body);
            if (current)
                QCOMPARE(current->email, QStringLiteral("a@b.c"));
            else
                error = current.error();
        }
        // error is filled only in the failing branches, so its absence means that the chosen
        // decoder succeeded.
        QCOMPARE(!error.has_value(), decodes);
        if (error) {
            QCOMPARE(int(error->kind), kind);
            QCOMPARE(error->path, path);
        }
    }

    // Discovery is a JSON POST holding nothing but the address, and the answer's provider comes
    // back unchanged.
    void discoverPostsTheAddress()
    {
        FakeService service;
        service.route("POST", "/api/organization-sso/discover",
                      ScriptedResponse::json(200, R"({"providerId":"okta-acme"})"));
        APIClient client(service.endpoint());

        const auto discovery = run<OrganizationSSO::Discovery>([&](auto done) {
            return OrganizationSSO::discoverSSO(client, QStringLiteral("Ann@Acme.test"),
                                                std::move(done));
        });
        // The first test asks whether there is a result at all, the second whether it is a
        // success. The order matters, since the second dereferences the first.
        QVERIFY(discovery && *discovery);
        QCOMPARE((*discovery)->providerId, std::optional<QString>(QStringLiteral("okta-acme")));
        const RecordedRequest& sent = service.requests().last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/api/organization-sso/discover"));
        // Sent as given: lower-casing is the caller's.
        QCOMPARE(jsonObject(sent.body), jsonObject(R"({"email":"Ann@Acme.test"})"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    }

    // The service answers 200 in each row, so the scheme of the returned url alone decides.
    // Anything but https is refused, including an address with a host but no scheme.
    void startAnswersOnlyHttps_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // empty: refused as an invalid response

        QTest::newRow("https") << urlBody("https://idp.test/sso?state=x")
                               << "https://idp.test/sso?state=x";
        QTest::newRow("http") << urlBody("http://idp.test/sso") << QString();
        QTest::newRow("custom scheme") << urlBody("vorla://callback") << QString();
        QTest::newRow("javascript") << urlBody("javascript:alert(1)") << QString();
        QTest::newRow("no scheme") << urlBody("//idp.test/sso") << QString();
        QTest::newRow("relative") << urlBody("sso/start") << QString();
        // Guards against a prefix test: the scheme must equal https, not merely begin with it.
        QTest::newRow("another scheme starting like https")
            << urlBody("httpsx://idp.test") << QString();
    }

    void startAnswersOnlyHttps()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);

        FakeService service;
        service.route("POST", "/api/auth/sign-in/organization-sso",
                      ScriptedResponse::json(200, body));
        APIClient client(service.endpoint());

        const auto page = start(client);
        QVERIFY(page);
        // Checked for refused rows too, which shows that the request still goes out and the
        // refusal concerns the answer.
        const RecordedRequest& sent = service.requests().last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/api/auth/sign-in/organization-sso"));
        // Parsed objects are compared, so the order of members and the spacing in the body do not
        // matter.
        QCOMPARE(jsonObject(sent.body),
                 jsonObject(R"({"providerId":"okta-acme","email":"ann@acme.test"})"));
        if (url.isEmpty()) {
            QVERIFY(!*page);
            const auto* error = std::get_if<APIError>(&page->error());
            QVERIFY(error);
            // A url with the wrong scheme is well-formed JSON, so it is reported as an invalid
            // response and not as a DecodeError.
            QCOMPARE(error->kind(), APIError::Kind::InvalidResponse);
        } else {
            QVERIFY(*page);
            // The first star opens the optional, the second the result.
            QCOMPARE(**page, QUrl(url));
        }
    }

    // Two kinds of failure must reach the caller distinguishable: a refusal by the service keeps
    // its status and problem type, and a 200 with a mistyped body arrives as a DecodeError.
    void startPassesFailuresOn()
    {
        FakeService service;
        // The answers are used in order, one per request, so the two start calls below must stay
        // in this sequence.
        service.routeSequence(
            "POST", "/api/auth/sign-in/organization-sso",
            {ScriptedResponse::json(
                 403, R"({"type":"urn:vorla:problem:organization-sso-required","detail":"d"})"),
             ScriptedResponse::json(200, R"({"url":42})")});
        APIClient client(service.endpoint());

        const auto refused = start(client);
        QVERIFY(refused && !*refused);
        const auto* error = std::get_if<AccountRequestError>(&refused->error());
        QVERIFY(error);
        QCOMPARE(error->status, 403);
        QCOMPARE(error->type, std::optional<QString>(organizationSsoRequiredProblem));

        const auto mistyped = start(client);
        QVERIFY(mistyped && !*mistyped);
        QVERIFY(std::holds_alternative<DecodeError>(mistyped->error()));
    }

    // A null answer is a success that holds no value, which differs from both a failed call and a
    // missing result.
    void currentReadsNullAsNone()
    {
        FakeService service;
        service.routeSequence("GET", "/api/organization-sso/current",
                              {ScriptedResponse::json(200, "null"),
                               ScriptedResponse::json(200, R"({"email":"ann@acme.test"})"),
                               ScriptedResponse::json(200, "")});
        APIClient client(service.endpoint());
        // Each call takes the next scripted answer: null, then an object, then an empty body.
        const auto current = [&] {
            return run<std::optional<OrganizationSSO::Current>>(
                [&](auto done) { return OrganizationSSO::currentSSO(client, std::move(done)); });
        };

        const auto none = current();
        QVERIFY(none && *none);
        // The third layer: the call finished and succeeded, yet the optional inside is empty.
        QVERIFY(!(*none)->has_value());
        const RecordedRequest& sent = service.requests().last();
        QCOMPARE(sent.method, QByteArray("GET"));
        QVERIFY(sent.body.isEmpty());
        // A GET without a body must not announce a content type either.
        QVERIFY(!sent.hasHeader("Content-Type"));

        const auto some = current();
        QVERIFY(some && *some && (*some)->has_value());
        // The three stars open the awaited optional, the result and the optional value. The answer
        // has no providerId, so that member is expected empty.
        QCOMPARE(***some, (OrganizationSSO::Current{QStringLiteral("ann@acme.test"), {}}));

        // An empty body is not null: it does not decode.
        const auto empty = current();
        QVERIFY(empty && !*empty);
        QVERIFY(std::holds_alternative<DecodeError>(empty->error()));
    }

    // Addresses off the https origin and callback paths on it give nullopt. On the origin, "/"
    // means signed in, a path under /sso/ with link=required means linking is needed, and the
    // other pages listed count as failed.
    void judgesReturnAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<Outcome>>("outcome");

        const std::optional<Outcome> none;
        const std::optional<Outcome> signedIn = Outcome::SignedIn;
        const std::optional<Outcome> failed = Outcome::Failed;
        const std::optional<Outcome> link = Outcome::LinkRequired;

        QTest::newRow("identity provider") << "https://idp.acme.test/login" << none;
        // The part before the @ is user info, so the real host is the one after it. Comparing the
        // start of the text with the origin would get this row wrong.
        QTest::newRow("user info spelling the origin") << "https://vorla.test@evil.test/" << none;
        QTest::newRow("origin as a subdomain") << "https://vorla.test.evil.test/" << none;
        QTest::newRow("plain http on the origin") << "http://vorla.test/" << none;
        QTest::newRow("no host") << "file:///" << none;
        QTest::newRow("callback") << "https://vorla.test/api/auth/sso/callback/okta?code=1" << none;
        // %2F is an encoded slash. The path is recognised as a callback in its decoded form, so
        // this row is not taken for a failure.
        QTest::newRow("encoded callback")
            << "https://vorla.test/api/auth/sso%2Fcallback/okta" << none;
        QTest::newRow("root") << "https://vorla.test/" << signedIn;
        QTest::newRow("root, upper-case host") << "https://VORLA.test/" << signedIn;
        QTest::newRow("root, upper-case scheme") << "HTTPS://vorla.test/" << signedIn;
        // The port plays no part in matching the origin, although the scheme and host do.
        QTest::newRow("root, another port") << "https://vorla.test:8443/" << signedIn;
        QTest::newRow("root, query and fragment") << "https://vorla.test/?a=1#x" << signedIn;
        // An empty path is not treated as "/", so only an address with the slash counts as signed
        // in. Two slashes do not count either.
        QTest::newRow("no path") << "https://vorla.test" << failed;
        QTest::newRow("chat page") << "https://vorla.test/agent" << failed;
        QTest::newRow("double slash") << "https://vorla.test//" << failed;
        QTest::newRow("link required")
            << "https://vorla.test/sso/acme?error=x&link=required" << link;
        // %73 is "s", so the decoded path begins with /sso/. In the next row %71 is "q", which
        // makes the value "required".
        QTest::newRow("link required, encoded path")
            << "https://vorla.test/%73so/acme?link=required" << link;
        QTest::newRow("link required, encoded value")
            << "https://vorla.test/sso/acme?link=re%71uired" << link;
        // Unlike the scheme and host, the item's name and value are matched with their case, and
        // so is the path.
        QTest::newRow("link, other case") << "https://vorla.test/sso/acme?link=Required" << failed;
        QTest::newRow("link name, other case")
            << "https://vorla.test/sso/acme?LINK=required" << failed;
        QTest::newRow("link without a value") << "https://vorla.test/sso/acme?link" << failed;
        QTest::newRow("link empty") << "https://vorla.test/sso/acme?link=" << failed;
        QTest::newRow("sso without the item") << "https://vorla.test/sso/acme" << failed;
        QTest::newRow("upper-case sso path")
            << "https://vorla.test/SSO/acme?link=required" << failed;
        // The slash after "sso" is part of the match, so a longer first segment such as "ssox"
        // does not qualify even with the right item.
        QTest::newRow("link on another path")
            << "https://vorla.test/ssox/acme?link=required" << failed;
    }

    void judgesReturnAddresses()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<Outcome>, outcome);
        const QUrl origin(QStringLiteral("https://vorla.test"));
        // The origin is passed without a path, while the url that means signed in has to carry
        // one.
        QCOMPARE(OrganizationSSO::ssoOutcome(QUrl(url), origin), outcome);
    }
};

QTEST_GUILESS_MAIN(TestOrganizationSSO)
#include "tst_organization_sso.moc"
