/*
 * Checks the workspace calls of an API client against a scripted service that records the requests
 * it gets. A typical test scripts a route, makes one call, then compares the outcome as a short
 * string and inspects the recorded method, path, query, headers or body. The later tests wrap
 * calls in the file retry and drive its waits with a hand-advanced clock, while the answers
 * themselves still arrive through the real event loop. Such a test therefore has to wait until a
 * retry is pending before it moves the clock.
 */
#include "workspace/WorkspaceCalls.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "TestClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace std::chrono_literals;

// Test data columns store these types in addColumn and read them back with QFETCH, which needs
// them known to Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ScriptedResponse)
Q_DECLARE_METATYPE(HeaderList)

namespace {

// Read in upper case: paths carry it in lower case.
const QUuid agent = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
// Written out instead of derived from the UUID, so a path holding braces or upper-case digits
// would not match. The two paths below are built from this one and must stay after it, since
// objects at this level are initialised in order of definition.
const QByteArray agentPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e";
const QByteArray files = agentPath + "/assistant-files";
const QByteArray connections = agentPath + "/app-connections";

const QByteArray catalogPage = R"({"items":[{"app":"zoom","name":"Zoom","description":"Video",
    "categories":["video conferencing"],"methods":["oauth"]}],"nextCursor":"c2"})";
// Has no nextCursor, which is what lets filesQuery expect an empty optional there.
const QByteArray filePage = R"({"rootId":"root","entries":[{"id":"f1","name":"a.png",
    "path":"/a.png","parentId":"root","kind":"file","size":12,"modifiedAt":"t"}]})";
// Carries no parentId, so the upload tests also show that an answer without one decodes.
const QByteArray uploaded =
    R"({"id":"f9","name":"a+b c.txt","path":"/a+b c.txt","kind":"file","size":3,"modifiedAt":"t"})";

// Spelled out here so that a changed wording in the library makes a test fail.
const QString filesUnavailable =
    QStringLiteral("Files are unavailable. Reconnect the assistant and try again.");

// Status and code both matter: the retry tests show that a 503 with this code is tried again,
// while a 503 with an empty object ends the run at once.
ScriptedResponse unavailableAnswer()
{
    return ScriptedResponse::json(503, R"({"error":"file_unavailable"})");
}

// Flattens two layers into one string: an empty optional means the callback never delivered, and
// the result inside is either a value or an error. Tests compare this string before they
// dereference twice, because a failed QCOMPARE leaves the test function, and its message then
// shows the actual error.
template <typename T>
QString outcome(const std::optional<ServiceResult<T>>& result)
{
    if (!result)
        return QStringLiteral("no answer");
    return *result ? QStringLiteral("ok") : describe(result->error());
}

// Counts matches instead of looking one up, so a header sent twice is noticed. Names are compared
// without regard to case, as HTTP header names are.
qsizetype headerCount(const RecordedRequest& request, QByteArrayView name)
{
    return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Lets any request that was sent reach the fake service.
void settle()
{
    // A fixed wait, because there is no condition to wait for when the expected result is that
    // nothing happens. Without it, a check for zero requests could pass before a stray one had
    // arrived.
    QTest::qWait(50);
}

} // namespace

// A slot ending in _data supplies rows to the slot of the same name without the suffix, which runs
// once per row. Tests that make calls build their own service and then their own client, so
// nothing carries over between them and the client is destroyed before the service. Variables
// captured by reference in callbacks are declared before the request or retry handle, so they
// outlive it.
class TestWorkspaceCalls : public QObject {
    Q_OBJECT

private slots:
    void catalogQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("cursor");
        QTest::addColumn<QByteArray>("rawQuery");
        // An empty query is still sent as a bare "query=", whereas an absent cursor leaves its
        // parameter out.
        QTest::newRow("empty query, no cursor")
            << QString() << std::optional<QString>() << QByteArray("query=");
        // The plus sign must be escaped, since many servers read a raw "+" in a query as a space:
        // "a+b c" becomes "a%2Bb%20c", and "c/1=" becomes "c%2F1%3D".
        QTest::newRow("query then cursor")
            << QStringLiteral("a+b c") << std::optional<QString>("c/1=")
            << QByteArray("query=a%2Bb%20c&cursor=c%2F1%3D");
        // An empty string is not the same as no cursor: only std::nullopt drops the parameter.
        QTest::newRow("empty cursor is sent")
            << QStringLiteral("x") << std::optional<QString>("") << QByteArray("query=x&cursor=");
    }
    void catalogQuery()
    {
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, cursor);
        QFETCH(QByteArray, rawQuery);
        FakeService service;
        service.route("GET", connections + "/apps", ScriptedResponse::json(200, catalogPage));
        APIClient client(service.endpoint());

        const auto page = call<AppCatalog>(
            [&](auto done) { return listCatalog(client, agent, query, cursor, std::move(done)); });
        QCOMPARE(outcome(page), QStringLiteral("ok"));
        QCOMPARE((**page).items.size(), 1);
        QCOMPARE((**page).items[0].app, QStringLiteral("zoom"));
        QCOMPARE((**page).nextCursor, std::optional<QString>("c2"));

        // The count comes first, so a repeated request fails the test before the first one is
        // examined.
        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.rawQuery, rawQuery);
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        // A GET has no body, so it must not announce a body type.
        QVERIFY(!seen.hasHeader("Content-Type"));
    }

    // Unlike the catalog call, this one sends all three parameters in a fixed order even when the
    // cursor is absent, so a missing cursor and an empty one look the same on the wire.
    void filesQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("cursor");
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::newRow("no cursor: empty item between limit and query")
            << std::optional<QString>() << QString() << qint64(50)
            << QByteArray("limit=50&cursor=&query=");
        // The "&" inside the query must become %26; left raw, "q&r" would end the value at "q" and
        // start a new parameter named "r".
        QTest::newRow("all given")
            << std::optional<QString>("n+2") << QStringLiteral("q&r") << qint64(200)
            << QByteArray("limit=200&cursor=n%2B2&query=q%26r");
    }
    void filesQuery()
    {
        QFETCH(std::optional<QString>, cursor);
        QFETCH(QString, query);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, rawQuery);
        FakeService service;
        service.route("GET", files, ScriptedResponse::json(200, filePage));
        APIClient client(service.endpoint());

        const auto page = call<WorkspaceFiles>([&](auto done) {
            return listFiles(client, agent, cursor, query, limit, std::move(done));
        });
        QCOMPARE(outcome(page), QStringLiteral("ok"));
        QCOMPARE((**page).rootId, QStringLiteral("root"));
        QCOMPARE((**page).entries.size(), 1);
        QVERIFY(!(**page).nextCursor);
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(service.requests().first().rawQuery, rawQuery);
    }

    // Accounts and workspace file previews send an empty query. The media preview is the
    // exception: it carries the file name as its single parameter.
    void accountsAndPreviewsSendNoQuery()
    {
        FakeService service;
        // An id holding "/", "?", "#" and "%" stays one segment.
        const QString fileId = QStringLiteral("dir/a?b#c%d");
        // Encoded by hand, once per reserved character: "/" gives %2F, "?" gives %3F, "#" gives
        // %23 and "%" gives %25. Encoding twice would turn %2F into %252F, and leaving "/" alone
        // would add a path segment.
        const QByteArray encodedId = "dir%2Fa%3Fb%23c%25d";
        service.route(
            "GET", connections + "/accounts",
            ScriptedResponse::json(200, fixtureBytes(QStringLiteral("workspace/accounts.json"))));
        service.route("GET", files + '/' + encodedId + "/preview",
                      ScriptedResponse::json(
                          200, fixtureBytes(QStringLiteral("workspace/file_preview.json"))));
        // The nested preview holds nothing but its kind, which is enough for it to decode.
        service.route("GET", files + "/media/m%2F1/preview",
                      ScriptedResponse::json(
                          200, R"({"mimeType":"text/plain","size":5,"preview":{"kind":"text"}})"));
        APIClient client(service.endpoint());

        const auto accounts = call<AppAccounts>(
            [&](auto done) { return listAccounts(client, agent, std::move(done)); });
        QCOMPARE(outcome(accounts), QStringLiteral("ok"));
        QCOMPARE((**accounts).items.first().displayTitle(), QStringLiteral("Mia"));

        const auto preview = call<WorkspaceFilePreview>(
            [&](auto done) { return filePreview(client, agent, fileId, std::move(done)); });
        QCOMPARE(outcome(preview), QStringLiteral("ok"));
        // The id comes from the answer's body, not from the id that was asked for.
        QCOMPARE((**preview).id, QStringLiteral("f1"));

        const auto media = call<ChatAttachmentPreview>([&](auto done) {
            return mediaPreview(client, agent, QStringLiteral("m/1"),
                                QStringLiteral("my notes.txt"), std::move(done));
        });
        QCOMPARE(outcome(media), QStringLiteral("ok"));
        QCOMPARE((**media).preview.kind, QStringLiteral("text"));

        // Each call has finished before the next starts, so the recorded requests can be checked
        // by position.
        QCOMPARE(service.requests().size(), 3);
        QCOMPARE(service.requests()[0].path, connections + "/accounts");
        QCOMPARE(service.requests()[0].rawQuery, QByteArray());
        QCOMPARE(service.requests()[1].path, files + '/' + encodedId + "/preview");
        QCOMPARE(service.requests()[1].rawQuery, QByteArray());
        QCOMPARE(service.requests()[2].rawQuery, QByteArray("name=my%20notes.txt"));
    }

    // One bad part fails the whole page instead of being skipped, and the error names the place
    // where decoding stopped.
    void listingsThatDoNotDecodeFailWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        using Kind = DecodeError::Kind;
        // Builds the text that describe gives for a decode error: the kind as its enum number,
        // then the path in quotes. Kind 0 at path "items" reads "decode 0 at 'items'".
        const auto decode = [](Kind kind, const char* path) {
            return QStringLiteral("decode %1 at '%2'").arg(int(kind)).arg(QLatin1StringView(path));
        };
        QTest::newRow("no items") << QByteArray(R"({"nextCursor":null})")
                                  << decode(Kind::KeyNotFound, "items");
        // The path includes the index of the faulty entry, here the first one.
        QTest::newRow("an entry without methods")
            << QByteArray(R"({"items":[{"app":"a","name":"A","description":""}]})")
            << decode(Kind::KeyNotFound, "items[0].methods");
        // A cursor may be null or missing, but a number is neither converted to text nor ignored.
        QTest::newRow("a numeric cursor") << QByteArray(R"({"items":[],"nextCursor":3})")
                                          << decode(Kind::TypeMismatch, "nextCursor");
        // The path is empty because the body fails as a whole, before any key is looked up.
        QTest::newRow("not JSON") << QByteArray("<html>") << decode(Kind::DataCorrupted, "");
    }
    void listingsThatDoNotDecodeFailWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeService service;
        // The status is 200 in every row, so the failure can only come from decoding the body.
        service.route("GET", connections + "/apps", ScriptedResponse::json(200, body));
        APIClient client(service.endpoint());
        const auto page = call<AppCatalog>([&](auto done) {
            return listCatalog(client, agent, QString(), std::nullopt, std::move(done));
        });
        QCOMPARE(outcome(page), expected);
    }

    void statusesMapToErrors_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<QString>("expected");
        // A known code in the body decides the text shown, instead of the bare status.
        QTest::newRow("file missing")
            << ScriptedResponse::json(404, R"({"error":"file_missing"})")
            << QStringLiteral("operation: This file is no longer available.");
        QTest::newRow("signed out")
            << ScriptedResponse::json(401, "{}") << QStringLiteral("signed out");
        QTest::newRow("forbidden")
            << ScriptedResponse::json(403, "{}") << QStringLiteral("forbidden");
        // With a code the client does not know, the error falls back to the status number.
        QTest::newRow("unknown code") << ScriptedResponse::json(409, R"({"error":"nope"})")
                                      << QStringLiteral("unavailable 409");
    }
    // Gives the same answer to a call that returns raw bytes and to one that decodes JSON, because
    // both must turn a failed status into the same error.
    void statusesMapToErrors()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(QString, expected);
        FakeService service;
        service.route("GET", files + "/f1/content", answer);
        service.route("GET", files + "/f1/preview", answer);
        APIClient client(service.endpoint());
        const auto content = call<FileContent>([&](auto done) {
            return fileContent(client, agent, QStringLiteral("f1"), std::move(done));
        });
        QCOMPARE(outcome(content), expected);
        const auto preview = call<WorkspaceFilePreview>([&](auto done) {
            return filePreview(client, agent, QStringLiteral("f1"), std::move(done));
        });
        QCOMPARE(outcome(preview), expected);
    }

    // The tag is taken by removing every double quote, inner ones included, and nothing else:
    // W/"v2" becomes W/v2, with the weak prefix kept. The header's name is matched in any case.
    void fileContentEntityTag_data()
    {
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<std::optional<QString>>("tag");
        QTest::newRow("quoted") << HeaderList{{"ETag", "\"abc123\""}}
                                << std::optional<QString>("abc123");
        QTest::newRow("lower-case name, weak tag")
            << HeaderList{{"etag", "W/\"v2\""}} << std::optional<QString>("W/v2");
        QTest::newRow("mixed case, quotes inside")
            << HeaderList{{"eTaG", "\"a\"b\"\""}} << std::optional<QString>("ab");
        // A header that is present but holds only quotes gives an empty tag, which stays distinct
        // from no tag at all.
        QTest::newRow("quotes only") << HeaderList{{"ETag", "\"\""}} << std::optional<QString>("");
        QTest::newRow("none") << HeaderList{} << std::optional<QString>();
    }
    void fileContentEntityTag()
    {
        QFETCH(HeaderList, headers);
        QFETCH(std::optional<QString>, tag);
        // Raw bytes, not JSON: the body comes back as it was sent.
        QByteArray bytes("\x89PNG\r\n\0\xff", 8);
        FakeService service;
        // The declared type is an image, so the call must not insist on a JSON content type even
        // though its request accepts application/json.
        service.route(
            "GET", files + "/f%2F1/content",
            ScriptedResponse{200, headers + HeaderList{{"Content-Type", "image/png"}}, bytes});
        APIClient client(service.endpoint());
        const auto content = call<FileContent>([&](auto done) {
            return fileContent(client, agent, QStringLiteral("f/1"), std::move(done));
        });
        QCOMPARE(outcome(content), QStringLiteral("ok"));
        // The 8 bytes include a NUL and 0xFF, so a body cut at the NUL or passed through text
        // decoding would differ here. Their length is given explicitly above, since a plain C
        // string would stop at the NUL and keep 6.
        QCOMPARE((**content).bytes, bytes);
        QCOMPARE((**content).entityTag, tag);

        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.rawQuery, QByteArray());
        QVERIFY(!seen.hasHeader("Content-Type"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
    }

    void uploadSendsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("parent");
        QTest::addColumn<QByteArray>("rawQuery");
        // Without a parent the parentId parameter is left out, not sent empty as the cursor of a
        // file listing is.
        QTest::newRow("name encoded, no parent")
            << QByteArray("abc") << std::optional<QString>() << QByteArray("name=a%2Bb%20c.txt");
        QTest::newRow("with parent") << QByteArray("abc") << std::optional<QString>("dir/1")
                                     << QByteArray("name=a%2Bb%20c.txt&parentId=dir%2F1");
        // An empty file is a valid upload: it is sent with the same headers as the other rows and
        // a body of length zero.
        QTest::newRow("empty file")
            << QByteArray() << std::optional<QString>() << QByteArray("name=a%2Bb%20c.txt");
        QTest::newRow("a mebibyte") << QByteArray(qsizetype(1024 * 1024), 'x')
                                    << std::optional<QString>() << QByteArray("name=a%2Bb%20c.txt");
    }
    void uploadSendsTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, parent);
        QFETCH(QByteArray, rawQuery);
        FakeService service;
        // Answers 201, so the call has to accept more than a plain 200 as success.
        service.route("POST", files + "/uploads", ScriptedResponse::json(201, uploaded));
        APIClient client(service.endpoint());
        const auto file = call<WorkspaceFile>([&](auto done) {
            return uploadFile(client, agent, bytes, QStringLiteral("a+b c.txt"), parent,
                              std::move(done));
        });
        QCOMPARE(outcome(file), QStringLiteral("ok"));
        QCOMPARE((**file).id, QStringLiteral("f9"));

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, files + "/uploads");
        QCOMPARE(seen.rawQuery, rawQuery);
        // Exactly one is required: a second Content-Type, say one added by a lower layer, would
        // make the request ambiguous.
        QCOMPARE(headerCount(seen, "Content-Type"), 1);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        // Comparing sizes first makes a cut-off body show up as two numbers.
        QCOMPARE(seen.body.size(), bytes.size());
        QVERIFY(seen.body == bytes);
    }

    // The fake service reads bodies slowly, so the largest allowed file is only seen to leave:
    // it is not refused, and its request is under way.
    void uploadAtTheLimitIsSent()
    {
        FakeService service;
        APIClient client(service.endpoint());
        bool answered = false;
        RequestHandle handle =
            uploadFile(client, agent, QByteArray(qsizetype(WorkspaceLimits::maxUploadBytes), 'x'),
                       QStringLiteral("big.bin"), std::nullopt,
                       [&](ServiceResult<WorkspaceFile>) { answered = true; });
        // Checked before the event loop runs again. A refused upload calls back before uploadFile
        // returns, as retryTreatsAnOperationThatAnswersAtOnce relies on, so no answer at this
        // point means the size was accepted.
        QVERIFY(!answered);
        QVERIFY(handle.isRunning());
        // Ends the large transfer here, as the test has no use for its answer.
        handle.abort();
    }

    // Rows hold a size instead of the bytes, and the test fills a buffer of that length.
    void uploadRefusedBeforeSending_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("name");
        // A size that is fine by itself, so in the rows using it the name is the only reason for
        // refusal.
        const qsizetype fits = 3;
        // Together with uploadAtTheLimitIsSent this fixes the boundary: the limit itself is
        // accepted, one byte more is not.
        QTest::newRow("one byte over")
            << qsizetype(WorkspaceLimits::maxUploadBytes + 1) << QStringLiteral("big.bin");
        QTest::newRow("empty name") << fits << QString();
        QTest::newRow("dot dot") << fits << QStringLiteral("..");
        QTest::newRow("scratch") << fits << QStringLiteral(".turn-scratch");
        QTest::newRow("slash") << fits << QStringLiteral("a/b.txt");
        QTest::newRow("backslash") << fits << QStringLiteral("a\\b.txt");
        QTest::newRow("NUL") << fits << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // The length is counted in UTF-8 bytes, not characters: U+00E9 takes two bytes, so 128 of
        // them make 256 although the string's own length is only 128.
        QTest::newRow("256 UTF-8 bytes") << fits << QString(128, QChar(0x00E9));
    }
    void uploadRefusedBeforeSending()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, name);
        FakeService service;
        // The route would accept the upload, so if a check were dropped the call would succeed and
        // the comparison below would fail.
        service.route("POST", files + "/uploads", ScriptedResponse::json(201, uploaded));
        APIClient client(service.endpoint());
        const auto file = call<WorkspaceFile>([&](auto done) {
            return uploadFile(client, agent, QByteArray(size, 'x'), name, std::nullopt,
                              std::move(done));
        });
        QCOMPARE(
            outcome(file),
            QStringLiteral("operation: Choose a file of 10 MiB or less with a valid filename."));
        // The refusal arrives without any network traffic, so time has to pass before an empty
        // request list proves anything.
        settle();
        QVERIFY(service.requests().isEmpty());
    }

    void sendJSONPostsTheObject()
    {
        FakeService service;
        service.route("POST", connections + "/requests/r%2F1/submit",
                      ScriptedResponse::json(200, R"({"id":"a1","app":"slack","label":"Work",
                          "identity":{},"state":"connected"})"));
        APIClient client(service.endpoint());
        const QJsonObject body{
            {"fields", QJsonObject{{"key", "s3cret"}}}, {"revision", 2}, {"confirm", true}};
        // The last path parts are passed as a list and each is encoded by itself: "r/1" becomes
        // r%2F1 and stays one segment, followed by "submit".
        const auto account = call<AppAccount>([&](auto done) {
            return client.sendJSON<AppAccount>(
                appConnectionsPath(agent).appending(u"/requests"), "POST", body,
                {QStringLiteral("r/1"), QStringLiteral("submit")}, std::move(done));
        });
        QCOMPARE(outcome(account), QStringLiteral("ok"));
        QCOMPARE((**account).label, QStringLiteral("Work"));
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.rawQuery, QByteArray());
        QCOMPARE(headerCount(seen, "Content-Type"), 1);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        // Compared after parsing, so whitespace and key order in the sent text do not matter.
        QCOMPARE(QJsonDocument::fromJson(seen.body).object(), body);
    }

    void sendJSONRefusesWhatJSONCannotHold()
    {
        FakeService service;
        APIClient client(service.endpoint());
        // JSON has no NaN, and Qt would write it as null, silently changing the data. It sits
        // inside an array in an object, so a check of the top-level values alone would miss it.
        const QJsonObject body{{"nested", QJsonArray{1, std::numeric_limits<double>::quiet_NaN()}}};
        const auto account = call<AppAccount>([&](auto done) {
            return client.sendJSON<AppAccount>(appConnectionsPath(agent), "POST", body, {},
                                               std::move(done));
        });
        // The first test makes sure a result arrived, the second that it is an error; only then
        // may error() be read.
        QVERIFY(account && !*account);
        const auto* decode = errorAs<DecodeError>(account->error());
        QVERIFY(decode && decode->kind == DecodeError::Kind::DataCorrupted);
        settle();
        QVERIFY(service.requests().isEmpty());
    }

    // Five attempts with waits of 1, 2, 4 and 8 s; the fifth failure is the result.
    void retryGivesUpAfterFiveAttempts()
    {
        FakeService service;
        service.route("GET", files + "/f1/content", unavailableAnswer());
        APIClient client(service.endpoint());
        TestClock clock;
        int attempts = 0;
        std::optional<ServiceResult<FileContent>> result;
        // The first lambda is run anew for each attempt with a fresh callback. The second receives
        // the final result alone, so failures that are retried never reach it.
        FileRetryHandle handle = withFileRetry<FileContent>(
            clock,
            [&](auto done) {
                ++attempts;
                return fileContent(client, agent, QStringLiteral("f1"), std::move(done));
            },
            [&](ServiceResult<FileContent> r) { result.emplace(std::move(r)); });

        // Each pass stops 1 ms short of the delay to show that nothing starts early, then adds
        // that millisecond. In the first pass attempts stays 1 at 999 ms and is 2 at 1000 ms,
        // because advance starts the next attempt before it returns.
        for (const auto delay : {1000ms, 2000ms, 4000ms, 8000ms}) {
            const int sent = attempts;
            // The failed answer arrives in real time, and only then is the wait set on the test
            // clock. Advancing sooner would move time that the wait does not count.
            QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 5000));
            QVERIFY(!result);
            clock.advance(delay - 1ms);
            QCOMPARE(attempts, sent);
            clock.advance(1ms);
            QCOMPARE(attempts, sent + 1);
        }
        // No clock movement is needed here: the fifth failure is reported as soon as it arrives,
        // without another wait.
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(outcome(result), QStringLiteral("operation: ") + filesUnavailable);
        QCOMPARE(attempts, 5);
        QCOMPARE(service.requests().size(), 5);
        QCOMPARE(clock.pendingCount(), 0);
        // The waits add up to 1 + 2 + 4 + 8 = 15 s on the test clock, with no such delay in real
        // time.
        QCOMPARE(clock.elapsed(), Clock::Duration(15s));
        QVERIFY(!handle.isRunning());
    }

    void retrySucceedsMidway()
    {
        FakeService service;
        // The answers are given out in order, so the attempts at 0 s and 1 s fail and the one at 3
        // s succeeds.
        service.routeSequence("GET", files + "/f1/content",
                              {unavailableAnswer(), unavailableAnswer(),
                               ScriptedResponse{200, {{"ETag", "\"e3\""}}, "third"}});
        APIClient client(service.endpoint());
        TestClock clock;
        std::optional<ServiceResult<FileContent>> result;
        FileRetryHandle handle = withFileRetry<FileContent>(
            clock,
            [&](auto done) {
                return fileContent(client, agent, QStringLiteral("f1"), std::move(done));
            },
            [&](ServiceResult<FileContent> r) { result.emplace(std::move(r)); });
        QVERIFY(handle.isRunning());
        for (const auto delay : {1000ms, 2000ms}) {
            QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 5000));
            clock.advance(delay);
        }
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(outcome(result), QStringLiteral("ok"));
        // The extra parentheses keep the comma inside the braces from being read as a separator
        // between macro arguments.
        QCOMPARE((**result), (FileContent{"third", QStringLiteral("e3")}));
        QCOMPARE(service.requests().size(), 3);
        QCOMPARE(clock.elapsed(), Clock::Duration(3s));
        QCOMPARE(clock.pendingCount(), 0);
    }

    // Only the unavailable-file error is retried; each row here must end the run after its first
    // answer.
    void retryStopsAtAnyOtherError_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another file error")
            << ScriptedResponse::json(409, R"({"error":"file_conflict"})")
            << QStringLiteral("operation: ") +
                   APIError::errorCodeTexts().value(QStringLiteral("file_conflict"));
        // The status alone does not trigger a retry; the code in the body must be there as well.
        QTest::newRow("same status, no code")
            << ScriptedResponse::json(503, "{}") << QStringLiteral("unavailable 503");
        QTest::newRow("signed out")
            << ScriptedResponse::json(401, "{}") << QStringLiteral("signed out");
        // A successful status with an unreadable body is final too. The 0 is the enum number of
        // the missing-key kind.
        QTest::newRow("undecodable answer")
            << ScriptedResponse::json(200, "{}") << QStringLiteral("decode 0 at 'items'");
    }
    void retryStopsAtAnyOtherError()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(QString, expected);
        FakeService service;
        // The second answer is there for an attempt that must not happen: a wrong retry would
        // reach the service and raise the request count to 2.
        service.routeSequence("GET", connections + "/accounts", {answer, unavailableAnswer()});
        APIClient client(service.endpoint());
        TestClock clock;
        std::optional<ServiceResult<AppAccounts>> result;
        FileRetryHandle handle = withFileRetry<AppAccounts>(
            clock, [&](auto done) { return listAccounts(client, agent, std::move(done)); },
            [&](ServiceResult<AppAccounts> r) { result.emplace(std::move(r)); });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(outcome(result), expected);
        QCOMPARE(clock.pendingCount(), 0);
        // Longer than the longest wait of 8 s, so a retry that had been scheduled would be due by
        // now.
        clock.advance(30s);
        settle();
        QCOMPARE(service.requests().size(), 1);
    }

    // The name ".." is refused locally, so the operation calls back while withFileRetry is still
    // running and before the handle exists. The handle must then come back already finished, with
    // the callback run exactly once.
    void retryTreatsAnOperationThatAnswersAtOnce()
    {
        FakeService service;
        APIClient client(service.endpoint());
        TestClock clock;
        int answers = 0;
        FileRetryHandle handle = withFileRetry<WorkspaceFile>(
            clock,
            [&](auto done) {
                return uploadFile(client, agent, QByteArray("x"), QStringLiteral(".."),
                                  std::nullopt, std::move(done));
            },
            [&](ServiceResult<WorkspaceFile> r) {
                ++answers;
                // A failure in here leaves only the lambda, not the test, and the check would be
                // skipped if the callback never ran. The count below covers that case.
                QCOMPARE(describe(r.error()), QStringLiteral("operation: ") + uploadRefusedMessage);
            });
        QCOMPARE(answers, 1);
        QVERIFY(!handle.isRunning());
        QCOMPARE(clock.pendingCount(), 0);
    }

    void abortMidWaitEndsTheRun()
    {
        FakeService service;
        service.route("GET", files + "/f1/content", unavailableAnswer());
        APIClient client(service.endpoint());
        TestClock clock;
        bool called = false;
        FileRetryHandle handle = withFileRetry<FileContent>(
            clock,
            [&](auto done) {
                return fileContent(client, agent, QStringLiteral("f1"), std::move(done));
            },
            [&](ServiceResult<FileContent>) { called = true; });
        for (const auto delay : {1000ms, 2000ms}) {
            QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 5000));
            clock.advance(delay);
        }
        // The third failure has arrived, so the pending wait is now the 4 s one.
        QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 5000));
        clock.advance(3s); // in the middle of the 4 s wait
        QCOMPARE(service.requests().size(), 3);
        QVERIFY(handle.isRunning());

        // Must drop the pending wait as well as mark the run as ended. The clock then moves 60 s,
        // well past the remaining 1 s, to show that no fourth request follows; the callback stays
        // silent, so an abort is not reported as an error.
        handle.abort();
        QVERIFY(!handle.isRunning());
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(60s);
        settle();
        QCOMPARE(service.requests().size(), 3);
        QVERIFY(!called);
    }

    void abortMidAttemptDropsTheAnswer()
    {
        FakeService service;
        ScriptedResponse slow = unavailableAnswer();
        // Leaves time to destroy the handle after the request has arrived but before its answer
        // goes out.
        slow.delay = 200ms;
        service.route("GET", files + "/f1/content", slow);
        APIClient client(service.endpoint());
        TestClock clock;
        bool called = false;
        {
            FileRetryHandle handle = withFileRetry<FileContent>(
                clock,
                [&](auto done) {
                    return fileContent(client, agent, QStringLiteral("f1"), std::move(done));
                },
                [&](ServiceResult<FileContent>) { called = true; });
            QVERIFY(QTest::qWaitFor([&] { return service.requests().size() == 1; }, 5000));
        } // destroying the handle aborts the attempt under way
        // Twice the scripted delay, so the late answer has had time to come in. It must neither
        // reach the callback nor schedule a retry.
        QTest::qWait(400);
        QVERIFY(!called);
        QCOMPARE(clock.pendingCount(), 0);
    }

    // The retry depends on the error's text: an operation error built from the text alone counts,
    // and one extra space makes it fail. The constant and the entry in the code table must
    // therefore change together, or unavailable files would no longer be retried.
    void retriedTextIsTheClientsOwn()
    {
        QCOMPARE(CustomerError::filesUnavailable,
                 APIError::errorCodeTexts().value(QStringLiteral("file_unavailable")));
        QVERIFY(isFilesUnavailable(ServiceError(APIError::operation(filesUnavailable))));
        QVERIFY(!isFilesUnavailable(ServiceError(APIError::operation(filesUnavailable + u' '))));
        QVERIFY(!isFilesUnavailable(ServiceError(APIError::unavailable(503))));
        QVERIFY(!isFilesUnavailable(ServiceError(TransportError{})));
    }
};

// Runs the tests with an event loop but no GUI, which the network calls and timed waits need. The
// moc output is included below because the class with Q_OBJECT is defined in a source file, not in
// a header.
QTEST_GUILESS_MAIN(TestWorkspaceCalls)
#include "tst_workspace_calls.moc"
