/*
 * Checks the two request layers for account and profile calls over real HTTP against a scripted
 * FakeService: what goes out in headers, query and body, and how an answer turns into a value or a
 * typed error. A typical test scripts a route, builds an APIClient on the service's endpoint, runs
 * one call through send() or problem(), and then looks at the recorded request or at which
 * alternative the failure holds. The layers read the same answer differently: AccountAPI keeps the
 * status, code, type and detail of an error, ProfileAPI only the status and one detail. Routes are
 * scripted before the call that needs them.
 */
#include "account/AccountAPI.h"
#include "account/ProfileAPI.h"
#include "account/ProfileSummary.h"
#include "api/CookieStorage.h"

#include "Await.h"
#include "FakeService.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaCore::literals;
using namespace VorlaTest;

namespace {

// The outer optional comes from await() and the inner result from the API, so "result && !*result"
// means that an answer came and was a failure. The lambda hands the request handle back to
// await(), because a request whose handle is destroyed never calls back.
std::optional<AccountResult<QByteArray>> send(APIClient& client, const AccountAPI::Request& request)
{
    return await<AccountResult<QByteArray>>(
        [&](auto done) { return AccountAPI::accountRequest(client, request, std::move(done)); });
}

// The ProfileAPI counterpart of send(): the same two layers, but failures carry a ProblemError
// where the account layer has an AccountRequestError.
std::optional<ProblemResult<QByteArray>> problem(APIClient& client,
                                                 const ProfileAPI::Request& request)
{
    return await<ProblemResult<QByteArray>>(
        [&](auto done) { return ProfileAPI::problemSend(client, request, std::move(done)); });
}

// The headers this layer writes, in the order they arrived; Qt adds its own around them.
QList<QByteArray> ownHeaders(const RecordedRequest& request)
{
    // A filter, not the expected order: the order returned is that of the recorded request. The
    // entries are lower-case because names are lowered before the lookup.
    static const QList<QByteArray> own{"origin", "accept", "content-type", "idempotency-key"};
    QList<QByteArray> names;
    // Repeats are kept, so a header sent twice appears twice and fails the comparison with the
    // expected list.
    for (const QByteArray& name : request.headerNames()) {
        if (own.contains(name.toLower()))
            names.append(name.toLower());
    }
    return names;
}

// Gives null when the failure holds another alternative, so tests check the pointer before they
// read through it. It points into the failure passed in, so the result must stay alive in a local
// meanwhile.
template <typename T, typename Failure>
const T* failureAs(const Failure& failure)
{
    return std::get_if<T>(&failure);
}

} // namespace

// There are no data members: each test makes its own service and client, so cookies and recorded
// requests do not carry over from one test or row to the next.
class TestAccountAPI : public QObject {
    Q_OBJECT
private slots:
    void headersAndBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        // These two flags choose whether request.json and request.body are set; both may be set at
        // once.
        QTest::addColumn<bool>("withJson");
        QTest::addColumn<bool>("withRaw");
        QTest::addColumn<QString>("key"); // empty: none
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");

        // The three lists fix the order as well as the set. Content-Type appears only when there
        // is a body, and the idempotency key comes last.
        const QList<QByteArray> bare{"origin", "accept"};
        const QList<QByteArray> typed{"origin", "accept", "content-type"};
        const QList<QByteArray> keyed{"origin", "accept", "content-type", "idempotency-key"};
        QTest::newRow("GET") << QByteArray("GET") << false << false << QString() << bare
                             << QByteArray();
        // The key does not depend on a body: a GET carries it too, still without a Content-Type.
        QTest::newRow("GET with a key")
            << QByteArray("GET") << false << false << "k-1"
            << QList<QByteArray>{"origin", "accept", "idempotency-key"} << QByteArray();
        QTest::newRow("JSON POST") << QByteArray("POST") << true << false << QString() << typed
                                   << QByteArray(R"({"a":"b"})");
        QTest::newRow("JSON POST with a key")
            << QByteArray("POST") << true << false << "k-2" << keyed << QByteArray(R"({"a":"b"})");
        QTest::newRow("raw POST") << QByteArray("POST") << false << true << QString() << typed
                                  << QByteArray(R"({"raw":1})");
        QTest::newRow("raw POST with a key")
            << QByteArray("POST") << false << true << "k-3" << keyed << QByteArray(R"({"raw":1})");
        // With both bodies set, the raw one is dropped entirely, neither joined on nor treated as
        // an error.
        QTest::newRow("JSON wins over raw") << QByteArray("POST") << true << true << QString()
                                            << typed << QByteArray(R"({"a":"b"})");
    }
    void headersAndBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, withJson);
        QFETCH(bool, withRaw);
        QFETCH(QString, key);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);

        FakeService service;
        // Scripted for the method of the row, so the GET rows can use the sign-up path as well;
        // only the request matters here, not what the path is for.
        service.route(method, "/api/auth/sign-up/email", ScriptedResponse::json(200, "{}"));
        APIClient client(service.endpoint());
        AccountAPI::Request request{.method = method, .path = AccountAPI::signUpPath};
        if (withJson)
            request.json = QJsonObject{{"a", "b"}};
        if (withRaw)
            request.body = QByteArray(R"({"raw":1})");
        // Without a key the field stays unset, which must lead to no header at all and not to an
        // empty one.
        if (!key.isEmpty())
            request.idempotencyKey = key;

        const auto result = send(client, request);
        QVERIFY(result && *result);
        // The reference points into the service's list of requests, so nothing more is sent while
        // it is in use.
        const RecordedRequest& recorded = service.requests().last();
        QCOMPARE(recorded.method, method);
        QCOMPARE(ownHeaders(recorded), headers);
        QCOMPARE(recorded.header("Origin"), service.origin().toUtf8());
        QCOMPARE(recorded.header("Accept"), QByteArray("application/json"));
        // The GET rows have no such header. Whether it must be present has already been settled by
        // the ownHeaders() comparison.
        if (recorded.hasHeader("Content-Type"))
            QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
        // In rows without a key both sides are empty here; that the header is really absent
        // follows from the ownHeaders() comparison.
        QCOMPARE(recorded.header("Idempotency-Key"), key.toUtf8());
        QCOMPARE(recorded.body, body);
        QVERIFY(recorded.rawQuery.isEmpty());
    }

    void emailRequests_data()
    {
        // Picks the call in the switch below, since the three functions take different arguments.
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QJsonObject>("body");
        // The leading space and the capital in the address are deliberate: what the caller passes
        // must go out as typed, neither trimmed nor lower-cased.
        QTest::newRow("sign up") << 0 << QByteArray("/api/auth/sign-up/email")
                                 << QJsonObject{
                                        {"email", " A@b.c"}, {"name", "Ann"}, {"password", "p w"}};
        // The code travels as text; as a number, "0123" would lose its leading zero.
        QTest::newRow("verify") << 1 << QByteArray("/api/auth/email-otp/verify-email")
                                << QJsonObject{{"email", " A@b.c"}, {"otp", "0123"}};
        // The test passes only the address; the "type" entry is added by sendVerificationCode()
        // itself.
        QTest::newRow("send code")
            << 2 << QByteArray("/api/auth/email-otp/send-verification-otp")
            << QJsonObject{{"email", " A@b.c"}, {"type", "email-verification"}};
    }
    void emailRequests()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, path);
        QFETCH(QJsonObject, body);
        FakeService service;
        // An empty 2xx body is success: these requests do not read it.
        service.route("POST", path, ScriptedResponse{200, {}, {}, {}});
        APIClient client(service.endpoint());
        const QString email = QStringLiteral(" A@b.c");
        const auto result = await<AccountResult<void>>([&](auto done) {
            // All branches must return the same handle type, because the return type of the lambda
            // is deduced from them.
            switch (which) {
            case 0:
                return AccountAPI::signUp(client, email, "Ann", "p w", std::move(done));
            case 1:
                return AccountAPI::verifyEmail(client, email, "0123", std::move(done));
            default:
                return AccountAPI::sendVerificationCode(client, email, std::move(done));
            }
        });
        QVERIFY(result && *result);
        const RecordedRequest& recorded = service.requests().last();
        QCOMPARE(recorded.method, QByteArray("POST"));
        // Compared as parsed objects, so the order of keys and the spacing in the body are not
        // fixed by this test.
        QCOMPARE(QJsonDocument::fromJson(recorded.body).object(), body);
        QCOMPARE(ownHeaders(recorded), (QList<QByteArray>{"origin", "accept", "content-type"}));
    }

    void decodingVariant()
    {
        FakeService service;
        // The answers are used up in order: the first call gets a readable profile, the second a
        // 200 with no body.
        service.routeSequence("GET", "/api/v1/profile",
                              {ScriptedResponse::json(200, R"({"joinedAt":"2024-01-02"})"),
                               ScriptedResponse{200, {}, {}, {}}});
        APIClient client(service.endpoint());
        // One lambda for both calls, so that only the scripted answer differs between them.
        const auto decode = [&] {
            return await<AccountResult<ProfileSummary>>([&](auto done) {
                return AccountAPI::accountRequestDecoding<ProfileSummary>(
                    client, {.path = ProfileAPI::profilePath}, std::move(done));
            });
        };
        const auto read = decode();
        QVERIFY(read && *read);
        QCOMPARE((*read)->joinedAt, QStringLiteral("2024-01-02"));

        // An empty 200 is success for the calls that ignore the body, but here a value has to come
        // out of it, so the result is a DecodeError despite the good status.
        const auto empty = decode();
        QVERIFY(empty && !*empty);
        QVERIFY(failureAs<DecodeError>(empty->error()));
    }

    void errorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Absent and empty are different results: an invalid QVariant stands for no value, while
        // QVariant("") is a text that was there and was empty.
        QTest::addColumn<QVariant>("code"); // invalid: absent
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("detail");
        // What ProfileAPI takes from the same body. In these rows it always equals the detail that
        // AccountAPI finds.
        QTest::addColumn<QVariant>("problemDetail");
        QTest::addColumn<QString>("description");

        const QVariant none;
        const QString generic = QStringLiteral("The request could not be completed. Try again.");
        QTest::newRow("HTML") << 500 << QByteArray("<html>oops</html>") << none << none << none
                              << none << generic;
        QTest::newRow("scalar") << 400 << QByteArray("\"text\"") << none << none << none << none
                                << generic;
        // Only an object at the top level is read; the code inside the array is not looked for.
        QTest::newRow("array") << 400 << QByteArray(R"([{"code":"A"}])") << none << none << none
                               << none << generic;
        // Neither valid UTF-8 nor complete JSON, as the closing brace is missing too. It ends like
        // the HTML row, with the status alone.
        QTest::newRow("invalid UTF-8") << 400 << QByteArray("{\"code\":\"\xff\xfe\"") << none
                                       << none << none << none << generic;
        // Without "code" and "detail", the values of "error" and "message" take their places, and
        // the detail found this way is also the description.
        QTest::newRow("error and message")
            << 400 << QByteArray(R"({"error":"E","message":"M"})") << QVariant("E") << none
            << QVariant("M") << QVariant("M") << "M";
        // When both spellings are present, "code" and "detail" win, and "E" and "M" are ignored.
        QTest::newRow("code wins over error")
            << 400 << QByteArray(R"({"code":"C","error":"E","detail":"D","message":"M"})")
            << QVariant("C") << none << QVariant("D") << QVariant("D") << "D";
        // The fallback depends on the key being absent, not on its value being usable: a "code" of
        // 7 gives no code, and "error" is not tried.
        QTest::newRow("code not a text") << 400 << QByteArray(R"({"code":7,"error":"E"})") << none
                                         << none << none << none << generic;
        // An explicit null counts as present as well, so neither "error" nor "message" steps in
        // and the description is the generic one.
        QTest::newRow("null code and detail")
            << 400 << QByteArray(R"({"code":null,"error":"E","detail":null,"message":"M"})") << none
            << none << none << none << generic;
        QTest::newRow("detail a number") << 404 << QByteArray(R"({"detail":3,"message":"M"})")
                                         << none << none << none << none << generic;
        // An empty detail is still a detail. The description becomes the empty text and does not
        // fall back to the generic one.
        QTest::newRow("empty detail") << 409 << QByteArray(R"({"detail":""})") << none << none
                                      << QVariant("") << QVariant("") << "";
        // The type is passed on as it is, but "title" feeds neither the detail nor the
        // description.
        QTest::newRow("type") << 403
                              << QByteArray(R"({"type":"urn:skelvane:problem:x","title":"T"})")
                              << none << QVariant("urn:skelvane:problem:x") << none << none
                              << generic;
        QTest::newRow("type not a text")
            << 403 << QByteArray(R"({"type":["a"]})") << none << none << none << none << generic;
        // For status 429 the description is a fixed text that overrides the detail from the
        // service, though the detail itself is still kept in the error.
        QTest::newRow("429 with a detail") << 429 << QByteArray(R"({"detail":"slow down"})") << none
                                           << none << QVariant("slow down") << QVariant("slow down")
                                           << "Too many requests. Wait a minute and try again.";
    }
    void errorBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, code);
        QFETCH(QVariant, type);
        QFETCH(QVariant, detail);
        QFETCH(QVariant, problemDetail);
        QFETCH(QString, description);
        // Turns a column into the optional the error holds: an invalid value becomes nullopt and
        // an empty string stays a present, empty text.
        const auto text = [](const QVariant& value) {
            return value.isValid() ? std::optional(value.toString()) : std::nullopt;
        };

        FakeService service;
        // The same answer is scripted for both layers, so each row shows side by side what each of
        // them makes of it.
        service.route("POST", "/api/auth/sign-up/email", ScriptedResponse{status, {}, body, {}});
        service.route("POST", "/api/v1/profile", ScriptedResponse{status, {}, body, {}});
        APIClient client(service.endpoint());

        const auto result =
            send(client, {.method = "POST", .path = AccountAPI::signUpPath, .json = QJsonObject{}});
        QVERIFY(result && !*result);
        const AccountRequestError* error = failureAs<AccountRequestError>(result->error());
        QVERIFY(error);
        // Compares all four fields at once, so a value that should be absent but is set fails as
        // well.
        QCOMPARE(*error, (AccountRequestError{status, text(code), text(type), text(detail)}));
        QCOMPARE(error->errorDescription(), description);

        const auto problemResult =
            problem(client, {.method = "POST", .path = ProfileAPI::profilePath});
        QVERIFY(problemResult && !*problemResult);
        const ProblemError* problemError = failureAs<ProblemError>(problemResult->error());
        QVERIFY(problemError);
        // Code and type are dropped in this layer; only the status and the detail remain.
        QCOMPARE(*problemError, (ProblemError{status, text(problemDetail)}));
    }

    void hugeErrorBodyStillGivesTheError()
    {
        FakeService service;
        // The detail is 4 << 20, that is 4,194,304 bytes long, and "code" comes after it. A body
        // cut off anywhere would no longer parse, so finding the code shows that all of it was
        // read.
        const QByteArray body = "{\"detail\":\"" + QByteArray(4 << 20, 'x') + "\",\"code\":\"C\"}";
        service.route("GET", "/api/auth/get-session", ScriptedResponse::json(502, body));
        APIClient client(service.endpoint());
        const auto result = send(client, {.path = AccountAPI::sessionPath});
        QVERIFY(result && !*result);
        const AccountRequestError* error = failureAs<AccountRequestError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->status, 502);
        QCOMPARE(error->code, std::optional<QString>("C"));
        QCOMPARE(error->detail->size(), qsizetype(4 << 20));
    }

    void ssoProblemStaysAnAccountError()
    {
        // The answer holds nothing but a type, which is what a caller has to go by to recognise
        // this case.
        FakeService service;
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(
                          403, R"({"type":"urn:vorla:problem:organization-sso-required"})"));
        APIClient client(service.endpoint());
        const auto result = send(client, {.path = "/api/v1/me"_path});
        QVERIFY(result && !*result);
        const AccountRequestError* error = failureAs<AccountRequestError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->status, 403);
        QCOMPARE(error->type,
                 std::optional<QString>("urn:vorla:problem:organization-sso-required"));
        // There is no separate failure for single sign-on: a caller gets the ordinary account
        // error and looks its type up in this set.
        QVERIFY(AccountAPI::ssoRequiredProblems().contains(*error->type));
        QVERIFY(AccountAPI::ssoRequiredProblems().contains("urn:vorla:problem:home-sso-required"));
        // Fixes the size of the set, so a third type cannot be added without changing this test
        // too.
        QCOMPARE(AccountAPI::ssoRequiredProblems().size(), 2);
    }

    void failedAnswerSettingTheSessionCookieIsNoticed()
    {
        FakeService service;
        service.route("GET", "/api/auth/get-session", ScriptedResponse::json(200, "{}"));
        // A refused sign-up that still sets a session cookie. The client has to look at the
        // cookies of failed answers too, not only of successful ones.
        service.route("POST", "/api/auth/sign-up/email",
                      ScriptedResponse::json(
                          422, R"({"code":"USER_EXISTS"})",
                          {{"Set-Cookie", "skelvane.session_token=fresh; Path=/; Secure"}}));
        // Another token than the sign-up sets, so the session changes once more and a third signal
        // is due.
        service.route(
            "POST", "/api/v1/profile",
            ScriptedResponse::json(
                404, "{}", {{"Set-Cookie", "skelvane.session_token=other; Path=/; Secure"}}));
        APIClient client(service.endpoint());
        QSignalSpy changes(&client, &APIClient::sessionDidChange);

        // value() throws if no answer came at all; QVERIFY then checks that the answer is a
        // success. This call has to come first, because the counts below build on its signal.
        QVERIFY(send(client, {.path = AccountAPI::sessionPath}).value());
        QCOMPARE(changes.size(), 1); // the first snapshot, without a session cookie

        const auto failed =
            send(client, {.method = "POST", .path = AccountAPI::signUpPath, .json = QJsonObject{}});
        QVERIFY(failed && !*failed);
        QVERIFY(failureAs<AccountRequestError>(failed->error()));
        // The counts are running totals: 1 after the first answer, 2 once "fresh" is stored, and 3
        // when "other" replaces it.
        QCOMPARE(changes.size(), 2);

        const auto problemFailed =
            problem(client, {.method = "POST", .path = ProfileAPI::profilePath});
        QVERIFY(problemFailed && !*problemFailed);
        QCOMPARE(changes.size(), 3);
    }

    void droppedConnectionIsTheTransportError()
    {
        FakeService service;
        // Both layers are given a connection that ends without an answer, and both must report it
        // as a TransportError and not as an error of their own.
        service.dropConnections("POST", "/api/auth/sign-up/email");
        service.dropConnections("GET", "/api/v1/profile");
        APIClient client(service.endpoint());
        QSignalSpy changes(&client, &APIClient::sessionDidChange);

        const auto result =
            send(client, {.method = "POST", .path = AccountAPI::signUpPath, .json = QJsonObject{}});
        QVERIFY(result && !*result);
        const TransportError* error = failureAs<TransportError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->kind, TransportError::Kind::ConnectionClosed);
        // The request did reach the service, so the failure is the missing answer and not a
        // connection that was never made.
        QVERIFY(!service.requests().isEmpty());

        const auto problemResult = problem(client, {.path = ProfileAPI::profilePath});
        QVERIFY(problemResult && !*problemResult);
        QVERIFY(failureAs<TransportError>(problemResult->error()));
        // No answer means no look at the cookies. Even the first snapshot, which a completed call
        // would have announced, is missing.
        QCOMPARE(changes.size(), 0);
    }

    void unwritableJsonIsNotSent()
    {
        FakeService service;
        APIClient client(service.endpoint());
        // Called without await(), because the callback must already have run when accountRequest()
        // returns: the result is read below with no turn of the event loop in between. JSON has no
        // form for the NaN, which sits inside a nested array so that a look at the top-level
        // values alone would miss it.
        std::optional<AccountResult<QByteArray>> result;
        const RequestHandle handle = AccountAPI::accountRequest(
            client,
            {.method = "POST",
             .path = AccountAPI::signUpPath,
             .json = QJsonObject{{"n", QJsonArray{1, std::numeric_limits<double>::quiet_NaN()}}}},
            [&](AccountResult<QByteArray> r) { result = std::move(r); });
        QVERIFY(result && !*result);
        QVERIFY(failureAs<SerializationError>(result->error()));
        // The request is already over when the handle is returned, so there is nothing left to
        // cancel.
        QVERIFY(!handle.isRunning());
        // Gives a request sent by mistake time to reach the service before the list is checked.
        QTest::qWait(50);
        QVERIFY(service.requests().isEmpty());
    }

    void destroyedHandleNeverCallsBack()
    {
        FakeService service;
        // The answer is held back for 100 ms, which leaves room to destroy the handle while the
        // request is under way.
        service.route("GET", "/api/auth/get-session",
                      ScriptedResponse{200, {}, "{}", std::chrono::milliseconds(100)});
        APIClient client(service.endpoint());
        bool called = false;
        {
            // Lives only in this inner scope; leaving the scope destroys it and must silence the
            // callback.
            RequestHandle handle =
                AccountAPI::accountRequest(client, {.path = AccountAPI::sessionPath},
                                           [&](AccountResult<QByteArray>) { called = true; });
            // Makes sure that the service already has the request, so the handle goes away in
            // mid-flight and not before anything was sent.
            QVERIFY(QTest::qWaitFor([&] { return !service.requests().isEmpty(); }, 5000));
        }
        // Well past the 100 ms delay, so a callback that was still going to come would have come
        // by now.
        QTest::qWait(250);
        QVERIFY(!called);
    }

    void problemRequestQueryAndPaths()
    {
        FakeService service;
        // Written in capitals on purpose: the path must hold the id in lower case and without
        // braces, as the next line spells it.
        const QUuid agent = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        const QByteArray usage = "/api/v1/agents/6f9619ff-8b86-d011-b42d-00cf4fc964ff/usage";
        QCOMPARE(ProfileAPI::usagePath(agent).text().toUtf8(), usage);
        service.route("GET", usage, ScriptedResponse::json(200, R"({"points":[]})"));
        service.route("POST", usage, ScriptedResponse::json(200, R"({"points":[]})"));
        APIClient client(service.endpoint());

        QVERIFY(problem(client, {.path = ProfileAPI::usagePath(agent)}).value());
        // With no query given, nothing may follow the path, not even an empty pair.
        QVERIFY(service.requests().last().rawQuery.isEmpty());
        QVERIFY(!service.requests().last().headers.isEmpty());
        QCOMPARE(ownHeaders(service.requests().last()), (QList<QByteArray>{"origin", "accept"}));

        // The slash in the value has to be escaped, so "A/B" goes out as A%2FB, and the pairs keep
        // the order in which they were given.
        QVERIFY(problem(client, {.path = ProfileAPI::usagePath(agent),
                                 .query = {{"days", "30"}, {"tz", "A/B"}}})
                    .value());
        QCOMPARE(service.requests().last().rawQuery, QByteArray("days=30&tz=A%2FB"));

        // The rule that JSON wins over a raw body holds in this layer as well.
        QVERIFY(problem(client, {.method = "POST",
                                 .path = ProfileAPI::usagePath(agent),
                                 .json = QJsonObject{{"a", 1}},
                                 .body = QByteArray("raw")})
                    .value());
        QCOMPARE(service.requests().last().body, QByteArray(R"({"a":1})"));
        QCOMPARE(ownHeaders(service.requests().last()),
                 (QList<QByteArray>{"origin", "accept", "content-type"}));

        // The scripted answer is valid JSON but has only "points", so decoding it as a
        // ProfileSummary must fail for a missing key and not for a malformed body.
        const auto decoded = await<ProblemResult<ProfileSummary>>([&](auto done) {
            return ProfileAPI::problemDecode<ProfileSummary>(
                client, "GET", ProfileAPI::usagePath(agent), std::nullopt, {}, std::move(done));
        });
        QVERIFY(decoded && !*decoded);
        QCOMPARE(failureAs<DecodeError>(decoded->error())->kind, DecodeError::Kind::KeyNotFound);
    }

    // The literals are written out here and not built from the constants, so a change to a path
    // shows up as a failing test.
    void pathsAndConstants()
    {
        QCOMPARE(AccountAPI::sendVerificationCodePath.text(),
                 QStringLiteral("/api/auth/email-otp/send-verification-otp"));
        QCOMPARE(AccountAPI::newWorkspacePath.text(),
                 QStringLiteral("/api/v1/me/deactivated-membership/new-workspace"));
        QCOMPARE(AccountAPI::organizationOnboardingCompletePath.text(),
                 QStringLiteral("/api/v1/signup/organization-onboarding/complete"));
        QCOMPARE(ProfileAPI::profileTimezonePath.text(),
                 QStringLiteral("/api/v1/profile/timezone"));
        QCOMPARE(ProfileAPI::updateUserPath.text(), QStringLiteral("/api/auth/update-user"));
    }
};

// Supplies the event loop that the network calls need, without requiring a display.
QTEST_GUILESS_MAIN(TestAccountAPI)
#include "tst_account_api.moc"
