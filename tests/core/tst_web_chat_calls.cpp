/*
 * Sends the web chat calls to a scripted service on the local machine and checks both sides: the
 * request as it was received, and the result or error handed back. A typical test sets a route on
 * FakeService, points an APIClient at its endpoint, runs one call through call<T>() until its
 * completion arrives, and then reads the recorded request. The route has to be in place before the
 * call is made. Errors are compared as text made by describe(), with decodeOutcome() building the
 * expected text for decoding errors. The socket tests check the request object itself, and the
 * last of them also opens it against the service.
 */
#include "webchat/WebChatCalls.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace VorlaCore;
using namespace VorlaTest;

// Lets Qt store this type in a QVariant, which test columns need. It must stand at global scope
// and before the first use as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// QUuid keeps the value and not the case of the letters, so the upper-case text here only shows
// that the path does not depend on how the id was written.
const Agent agent{QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")),
                  QStringLiteral("Vorla"), QStringLiteral("assistant"), std::nullopt, std::nullopt};
// The agent's id goes out in lower case whatever case it was read in.
const QByteArray webchat = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";

// Builds the text that describe() gives for a decoding error, with the kind as its enumerator's
// number. An empty path, as in "at ''", stands for the body as a whole. The path is filled in
// last, so a percent sign inside it cannot be taken for a placeholder.
QString decodeOutcome(DecodeError::Kind kind, const QString& path)
{
    return QStringLiteral("decode %1 at '%2'").arg(int(kind)).arg(path);
}

// Counts the headers of one name, whatever their case. Reading a header's value alone would not
// show that it was sent twice, which is what the tests use this for.
qsizetype headerCount(const RecordedRequest& request, QByteArrayView name)
{
    return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Writes the object without any whitespace. QJsonObject keeps its keys sorted, so the same members
// give the same bytes.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A reaction message as the service writes it: the conversation's members stand next to
// the message's own.
QJsonObject reactionMessage(const QString& id)
{
    QJsonObject message = jsonObject(R"({"direction":"out","text":"Thursday works.",
        "occurredAt":1715852487.9,"position":4182,"channel":"webchat","revision":4,
        "deleted":false,"media":[],
        "reactions":[{"author":{"kind":"member"},"emoji":"\ud83d\udc4d"}]})");
    message.insert(u"id", id);
    return message;
}

// Sets the domain, path and Secure flag on the cookie because these decide which requests it is
// sent with. Tests against the local service pass false for secure, as that connection is not
// encrypted.
QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      const QString& path = QStringLiteral("/"), bool secure = true)
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(path);
    c.setSecure(secure);
    return c;
}

} // namespace

// Services and clients are created inside the slots, so neither recorded requests nor cookies
// carry over from one row to the next. This is why requests().first() is the row's own request.
class TestWebChatCalls : public QObject {
    Q_OBJECT

private slots:
    void historySendsItsCursorsInOrder_data()
    {
        // The cursors are optional texts so that a row can tell a cursor that is not given from
        // one that is empty. The first is left out of the query, the second is sent.
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("through");
        QTest::addColumn<std::optional<QString>>("around");
        QTest::addColumn<QByteArray>("query");
        const std::optional<QString> none;
        QTest::newRow("no cursor") << none << none << none << QByteArray("limit=100");
        QTest::newRow("through alone") << none << std::optional<QString>("w_88") << none
                                       << QByteArray("limit=100&through=w_88");
        // The query has a fixed order: limit, before, through, around. Cursors that are not given
        // are skipped without leaving an empty parameter behind.
        QTest::newRow("before and through")
            << std::optional<QString>("c_1") << std::optional<QString>("w_88") << none
            << QByteArray("limit=100&before=c_1&through=w_88");
        QTest::newRow("all three, around given first")
            << std::optional<QString>("b") << std::optional<QString>("t")
            << std::optional<QString>("a") << QByteArray("limit=100&before=b&through=t&around=a");
        // Opaque cursors travel unchanged: "+", "/" and "=" are encoded, not read as syntax.
        QTest::newRow("reserved characters") << std::optional<QString>("eyJ+a/b==") << none << none
                                             << QByteArray("limit=100&before=eyJ%2Ba%2Fb%3D%3D");
        // An empty text still counts as a cursor and goes out as "before=". Testing for emptiness
        // instead of presence would turn this into a request for the first page.
        QTest::newRow("empty cursor")
            << std::optional<QString>("") << none << none << QByteArray("limit=100&before=");
    }
    void historySendsItsCursorsInOrder()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, through);
        QFETCH(std::optional<QString>, around);
        QFETCH(QByteArray, query);
        FakeService service;
        // The route is matched by method and path alone. The query is recorded separately, so
        // every row reaches this answer and a wrong query shows up in the comparison below.
        service.route(
            "GET", webchat + "/history",
            ScriptedResponse::json(200, fixtureBytes(QStringLiteral("history/page.json"))));
        APIClient client(service.endpoint());

        // call() passes in the completion as done and waits until it has been called. The function
        // under test takes it as its last argument and has to call it with the page or an error.
        const auto page = call<ChatHistory>([&](auto done) {
            return WebChatCalls::chatHistory(client, agent, before, through, around,
                                             std::move(done));
        });
        // Two levels are checked here and in the tests below: the outer one says that an answer
        // arrived at all, the inner one that it is a result and not an error. Reading the inner
        // one first would be invalid after a timeout.
        QVERIFY(page && *page);
        QCOMPARE((*page)->messages.size(), 4);
        QCOMPARE((*page)->messages.first().id, QStringLiteral("msg_01HZX4J7ZB3WQ1S2D4F6G8H0JK"));
        QCOMPARE((*page)->nextCursor, std::optional<QString>("c_4181_eyJiZWZvcmUiOjQxODF9"));

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, webchat + "/history");
        // The query is compared as raw bytes. Once parsed, "%2B" and "+" could no longer be told
        // apart from their meaning, and the order of the parameters would be lost.
        QCOMPARE(seen.rawQuery, query);
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        // A GET has no body, so it must not announce a type for one.
        QVERIFY(!seen.hasHeader("Content-Type"));
        QVERIFY(seen.body.isEmpty());
    }

    void historyPagesThatDoNotDecode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        using Kind = DecodeError::Kind;
        // The fixture is a valid page, and each row that starts from it damages one thing. The
        // error must then name exactly that place.
        const QByteArray page = fixtureBytes(QStringLiteral("history/page.json"));
        const QJsonObject object = jsonObject(page);

        QTest::newRow("truncated")
            << page.left(page.size() / 2) << decodeOutcome(Kind::DataCorrupted, {});
        // Trimming comes first because the file may end in a line break; chopping one character
        // would then remove that instead of the brace, and the page would still decode.
        QTest::newRow("cut before the closing brace")
            << page.trimmed().chopped(1) << decodeOutcome(Kind::DataCorrupted, {});
        QTest::newRow("empty body") << QByteArray() << decodeOutcome(Kind::DataCorrupted, {});
        QTest::newRow("HTML") << QByteArray("<html>502</html>")
                              << decodeOutcome(Kind::DataCorrupted, {});
        // Both this row and the next are valid JSON without an object at the top. A null is
        // reported as a missing value and a list as a wrong type, each with an empty path.
        QTest::newRow("null") << QByteArray("null") << decodeOutcome(Kind::ValueNotFound, {});
        QTest::newRow("a list") << QByteArray("[]") << decodeOutcome(Kind::TypeMismatch, {});
        QTest::newRow("no messages")
            << compact(withMember(object, u"messages", QJsonValue::Undefined))
            << decodeOutcome(Kind::KeyNotFound, QStringLiteral("messages"));
        QTest::newRow("messages an object")
            << compact(withMember(object, u"messages", QJsonObject{}))
            << decodeOutcome(Kind::TypeMismatch, QStringLiteral("messages"));
        // The path carries the index, so a bad entry in a long page can be found. One bad message
        // fails the page as a whole.
        QTest::newRow("a message without id")
            << compact(withMember(object, u"messages[1].id", QJsonValue::Undefined))
            << decodeOutcome(Kind::KeyNotFound, QStringLiteral("messages[1].id"));
        QTest::newRow("a null message")
            << compact(withMember(object, u"messages[2]", QJsonValue::Null))
            << decodeOutcome(Kind::ValueNotFound, QStringLiteral("messages[2]"));
        // A sequence must be a whole number. 4181.5 has the right JSON type but is refused instead
        // of being rounded to a neighbouring message's position.
        QTest::newRow("a fractional sequence")
            << compact(withMember(object, u"messages[0].sequence", 4181.5))
            << decodeOutcome(Kind::DataCorrupted, QStringLiteral("messages[0].sequence"));
        // The cursor may be absent, as on the last page, but if it is there it must be a text. A
        // number is not converted.
        QTest::newRow("a numeric cursor")
            << compact(withMember(object, u"nextCursor", 7))
            << decodeOutcome(Kind::TypeMismatch, QStringLiteral("nextCursor"));
    }
    void historyPagesThatDoNotDecode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeService service;
        service.route("GET", webchat + "/history", ScriptedResponse::json(200, body));
        APIClient client(service.endpoint());

        const auto page = call<ChatHistory>([&](auto done) {
            return WebChatCalls::chatHistory(client, agent, std::nullopt, QStringLiteral("w_1"),
                                             std::nullopt, std::move(done));
        });
        QVERIFY(page);
        QVERIFY(!*page);
        // Comparing the whole text checks the kind and the path in one step, and a failure prints
        // both.
        QCOMPARE(describe(page->error()), outcome);
    }

    void historyFailsAsTheTypedReadDoes()
    {
        FakeService service;
        // The answers are given out one per request in this order, so the three calls below must
        // stay in the same order. All three use one client, which shows that an earlier failure
        // does not block a later read.
        service.routeSequence(
            "GET", webchat + "/history",
            {ScriptedResponse::json(401, "{}"),
             ScriptedResponse::json(503, R"({"error":"no_such_code"})"),
             ScriptedResponse::json(200, fixtureBytes(QStringLiteral("history/last_page.json")))});
        APIClient client(service.endpoint());
        // A lambda so that every use sends a new request; a stored result would only repeat the
        // first answer.
        auto history = [&] {
            return call<ChatHistory>([&](auto done) {
                return WebChatCalls::chatHistory(client, agent, QStringLiteral("c_9"), std::nullopt,
                                                 std::nullopt, std::move(done));
            });
        };

        const auto signedOut = history();
        QVERIFY(signedOut && !*signedOut);
        QCOMPARE(describe(signedOut->error()), QStringLiteral("signed out"));
        // The code in this body is not one the client knows, so the error falls back to the status
        // and reads "unavailable 503".
        const auto unavailable = history();
        QVERIFY(unavailable && !*unavailable);
        QCOMPARE(describe(unavailable->error()), QStringLiteral("unavailable 503"));
        const auto last = history();
        QVERIFY(last && *last);
        // The last page has no messages and no next cursor. Both are normal results, and a missing
        // cursor is what tells the caller to stop paging.
        QVERIFY((*last)->messages.isEmpty());
        QVERIFY(!(*last)->nextCursor);
    }

    void uploadSendsTheBytesWithTheMediaHeaders()
    {
        FakeService service;
        // The answer has status 201 and a member the client does not read. Neither may make the
        // upload fail, so the service can add members without breaking this call.
        service.route("POST", webchat + "/media",
                      ScriptedResponse::json(201, R"({"id":"med_9","filename":"voice-note.wav",
                          "mimeType":"audio/wav","sizeBytes":44,"expiresAt":"2026-12-17T09:00:00Z",
                          "checksum":"ignored"})"));
        APIClient client(service.endpoint());
        // A WAV header's worth of bytes, NULs and high bytes included.
        QByteArray wav("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24);
        // Adds 20 bytes to the 24 above, which makes the 44 that the scripted record states. The
        // length given above is needed because the data holds NUL bytes: taken as a C string, it
        // would end after five.
        wav += QByteArray(20, '\xff');

        const auto media = call<WebChatCalls::Media>([&](auto done) {
            return WebChatCalls::uploadMedia(client, agent, wav, QStringLiteral("audio/wav"),
                                             QStringLiteral("voice-note.wav"), std::move(done));
        });
        QVERIFY(media && *media);
        // The first star opens the answer and the second the result inside it. Comparing the whole
        // record also covers the members that the other upload tests leave out.
        QCOMPARE(**media,
                 (WebChatCalls::Media{QStringLiteral("med_9"), QStringLiteral("voice-note.wav"),
                                      QStringLiteral("audio/wav"), 44,
                                      QStringLiteral("2026-12-17T09:00:00Z")}));

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, webchat + "/media");
        QVERIFY(seen.rawQuery.isEmpty());
        QCOMPARE(seen.body, wav);
        // The count guards against a second Content-Type being added next to the one for raw
        // bytes, which reading the value alone would not show.
        QCOMPARE(headerCount(seen, "Content-Type"), 1);
        // The body is declared as plain bytes, and the file's real type travels in
        // x-channel-media-type. The two must not be swapped.
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(seen.header("x-channel-media-type"), QByteArray("audio/wav"));
        QCOMPARE(seen.header("x-channel-media-filename"), QByteArray("voice%2Dnote%2Ewav"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(headerCount(seen, "Origin"), 1);
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
    }

    void uploadSendsTheFileNameEncodedAndTheTypeUnchanged_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("sent");
        // The type is a header value and not a file name, so blanks, semicolons and quotes in it
        // must pass through unencoded. Only the line break in the last row is changed.
        QTest::newRow("with parameters")
            << QStringLiteral("image/heic; q=\"1\"") << QByteArray("image/heic; q=\"1\"");
        QTest::newRow("with a tab") << QStringLiteral("text/plain;\tcharset=utf-8")
                                    << QByteArray("text/plain;\tcharset=utf-8");
        // A line break must not end the field and smuggle in a header of its own.
        QTest::newRow("with a line break") << QStringLiteral("image/heic\r\nX-Injected: 1")
                                           << QByteArray("image/heic%0D%0AX-Injected: 1");
    }
    void uploadSendsTheFileNameEncodedAndTheTypeUnchanged()
    {
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, sent);
        FakeService service;
        // The record has no filename, which is allowed: the upload succeeds and the member stays
        // empty. It must not be filled in from the name that was sent.
        service.route("POST", webchat + "/media",
                      ScriptedResponse::json(200, R"({"id":"m","mimeType":"image/heic",
                          "sizeBytes":1,"expiresAt":"x"})"));
        APIClient client(service.endpoint());

        const auto media = call<WebChatCalls::Media>([&](auto done) {
            return WebChatCalls::uploadMedia(client, agent, "x", mimeType,
                                             QString::fromUtf8("Café photo 写真.heic"),
                                             std::move(done));
        });
        QVERIFY(media && *media);
        QVERIFY(!(*media)->filename);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.header("x-channel-media-type"), sent);
        // The text after the line break must stay part of the type's value. If the break were sent
        // as it is, the service would record X-Injected as a header.
        QVERIFY(!seen.hasHeader("X-Injected"));
        // The accented and Chinese letters are sent as their UTF-8 bytes, while the spaces and the
        // dot are percent-encoded.
        QCOMPARE(seen.header("x-channel-media-filename"),
                 QByteArray("Caf\xc3\xa9%20photo%20\xe5\x86\x99\xe7\x9c\x9f%2Eheic"));
    }

    void uploadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // There is no body to read a code from, so the status alone makes the error.
        QTest::newRow("too large") << 413 << QByteArray() << QStringLiteral("unavailable 413");
        // A code the client knows takes precedence over the status: the outcome is the message for
        // the user, and 422 does not appear in it.
        QTest::newRow("known code")
            << 422 << QByteArray(R"({"error":"file_limit"})")
            << QStringLiteral("operation: This file exceeds the supported size or listing limit.");
        // A success status is not enough. The record must also decode, and its size is required
        // while the missing filename is not what fails here.
        QTest::newRow("record without size")
            << 200 << QByteArray(R"({"id":"m","mimeType":"audio/wav","expiresAt":"x"})")
            << decodeOutcome(DecodeError::Kind::KeyNotFound, QStringLiteral("sizeBytes"));
    }
    void uploadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeService service;
        service.route("POST", webchat + "/media", ScriptedResponse::json(status, body));
        APIClient client(service.endpoint());

        const auto media = call<WebChatCalls::Media>([&](auto done) {
            return WebChatCalls::uploadMedia(client, agent, "RIFF", QStringLiteral("audio/wav"),
                                             QStringLiteral("voice-note.wav"), std::move(done));
        });
        QVERIFY(media && !*media);
        QCOMPARE(describe(media->error()), outcome);
    }

    void encodedFilename_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QByteArray>("encoded");
        // Shows the basic rule: letters, digits and combining marks are kept as UTF-8, and other
        // characters become one percent escape per byte. This goes further than usual URL
        // encoding, which would leave the hyphen and the dot alone.
        QTest::newRow("voice note")
            << QStringLiteral("voice-note.wav") << QByteArray("voice%2Dnote%2Ewav");
        QTest::newRow("accented letter stays")
            << QString::fromUtf8("résumé.pdf") << QByteArray("r\xc3\xa9sum\xc3\xa9%2Epdf");
        QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a%20b");
        QTest::newRow("underscore and digits")
            << QStringLiteral("IMG_2041") << QByteArray("IMG%5F2041");
        // The emoji is one character but four bytes in UTF-8, so it becomes four escapes. Encoding
        // each UTF-16 unit by itself would break the pair apart.
        QTest::newRow("emoji, four bytes")
            << QString::fromUtf8("\U0001F600.png") << QByteArray("%F0%9F%98%80%2Epng");
        QTest::newRow("CJK letters stay")
            << QString::fromUtf8("録音.wav") << QByteArray("\xe9\x8c\xb2\xe9\x9f\xb3%2Ewav");
        // The multiplication sign is a symbol and not a letter, so it is encoded although it lies
        // close to the accented letters. U+00D7 is C3 97 in UTF-8, and the hex digits must be
        // capitals.
        QTest::newRow("upper-case hex") << QString::fromUtf8("a\u00d7b") << QByteArray("a%C3%97b");
        // The percent sign is encoded too, so the "%2F" already in the name becomes "%252F".
        // Decoding once then gives back the name and not a slash.
        QTest::newRow("separators and escapes")
            << QStringLiteral("../%2F?#&+=;\"\\")
            << QByteArray("%2E%2E%2F%252F%3F%23%26%2B%3D%3B%22%5C");
        // The length of 6 is needed to carry the NUL into the text; without it the name would end
        // after "b".
        QTest::newRow("line breaks and NUL")
            << QString::fromUtf8("a\r\nb\0c", 6) << QByteArray("a%0D%0Ab%00c");
        QTest::newRow("no-break space") << QString::fromUtf8("a\u00a0b") << QByteArray("a%C2%A0b");
        // A letter outside the Basic Multilingual Plane is one character, kept whole.
        QTest::newRow("letter above U+FFFF")
            << QString::fromUtf8("\U0001D49C") << QByteArray("\xf0\x9d\x92\x9c");
        QTest::newRow("combining mark stays")
            << QString::fromUtf8("e\u0301") << QByteArray("e\xcc\x81");
        // Digits of other scripts, fractions and Roman numerals count as numbers, so testing for
        // "0" to "9" alone would be too narrow.
        QTest::newRow("other numbers stay") << QString::fromUtf8("\u0663\u00bd\u216b")
                                            << QByteArray("\xd9\xa3\xc2\xbd\xe2\x85\xab");
        // Half of a surrogate pair has no UTF-8 form. It becomes the replacement character U+FFFD,
        // whose bytes EF BF BD are then encoded, and the "a" after it is not lost.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xd83d)) + u'a' << QByteArray("%EF%BF%BDa");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void encodedFilename()
    {
        QFETCH(QString, filename);
        QFETCH(QByteArray, encoded);
        QCOMPARE(WebChatCalls::encodedFilename(filename), encoded);
    }

    void download_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // empty: the body comes back
        // 404 and 410 share this text as long as the body has no code that the client knows.
        const QString gone = QStringLiteral("operation: This attachment is no longer available.");
        // The length is given because the bytes include NULs. They must come back unchanged,
        // without being read as text or JSON.
        QTest::newRow("image bytes")
            << 200 << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16) << QString();
        QTest::newRow("410 without body") << 410 << QByteArray() << gone;
        QTest::newRow("404 with an unknown code")
            << 404 << QByteArray(R"({"error":"media_gone"})") << gone;
        // Here the known code decides, and its own message replaces the general one for a missing
        // attachment.
        QTest::newRow("404 with a known code")
            << 404 << QByteArray(R"({"error":"file_missing"})")
            << QStringLiteral("operation: This file is no longer available.");
        QTest::newRow("403") << 403 << QByteArray() << QStringLiteral("forbidden");
        // The status is the same as in the row before, but the problem type in the body leads to a
        // different outcome. The body has to be read before a 403 is reported as forbidden.
        QTest::newRow("403 with an SSO problem")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:organization-sso-required"})")
            << QStringLiteral("sso required");
        QTest::newRow("401") << 401 << QByteArray() << QStringLiteral("signed out");
        QTest::newRow("500") << 500 << QByteArray() << QStringLiteral("unavailable 500");
    }
    void download()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeService service;
        // The id is one segment: "/", "?" and the space are encoded, not path or query syntax.
        const QByteArray path = webchat + "/media/med%201%2F2%3Fv";
        // Error rows get the same image type as the good one, so the result must depend on the
        // status and the body and not on the type that is announced.
        service.route("GET", path,
                      ScriptedResponse{status, {{"Content-Type", "image/png"}}, body, {}});
        APIClient client(service.endpoint());

        const auto bytes = call<QByteArray>([&](auto done) {
            return WebChatCalls::downloadMedia(client, agent, QStringLiteral("med 1/2?v"),
                                               std::move(done));
        });
        QVERIFY(bytes);
        // An empty outcome marks the rows that succeed. They compare the bytes, the others the
        // error text.
        if (outcome.isEmpty()) {
            QVERIFY(*bytes);
            QCOMPARE(**bytes, body);
        } else {
            QVERIFY(!*bytes);
            QCOMPARE(describe(bytes->error()), outcome);
        }

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, path);
        QVERIFY(seen.rawQuery.isEmpty());
        // A download accepts any type. The single count shows that this replaces the usual
        // "application/json" instead of being sent along with it.
        QCOMPARE(headerCount(seen, "Accept"), 1);
        QCOMPARE(seen.header("Accept"), QByteArray("*/*"));
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        QVERIFY(!seen.hasHeader("Content-Type"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("cursor");
        QTest::addColumn<QByteArray>("rawQuery");
        // The query parameter is sent even when it is empty, while a cursor that is not given is
        // left out.
        QTest::newRow("empty query, no cursor")
            << QString() << std::optional<QString>() << QByteArray("query=&limit=50");
        // A space goes out as "%20". The form with "+" would be ambiguous, since a real plus sign
        // in the next row is sent as "%2B".
        QTest::newRow("words") << QStringLiteral("design review") << std::optional<QString>()
                               << QByteArray("query=design%20review&limit=50");
        QTest::newRow("reserved characters and a cursor")
            << QString::fromUtf8("a+b&c=d é") << std::optional<QString>("p/2+")
            << QByteArray("query=a%2Bb%26c%3Dd%20%C3%A9&limit=50&cursor=p%2F2%2B");
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, cursor);
        QFETCH(QByteArray, rawQuery);
        FakeService service;
        // The cursor is called next_cursor in this answer, unlike the nextCursor of the history
        // page. The spelling has to be kept for each call, or paging would stop after the first
        // page.
        service.route("GET", webchat + "/search",
                      ScriptedResponse::json(200, R"({"hits":[{"id":"m1","author":"member",
                          "text":"the design review"}],"degraded":["vector"],
                          "next_cursor":"p3"})"));
        APIClient client(service.endpoint());

        const auto found = call<ConversationSearch>([&](auto done) {
            return WebChatCalls::searchConversation(client, agent, query, cursor, std::move(done));
        });
        QVERIFY(found && *found);
        QCOMPARE((*found)->hits.size(), 1);
        QCOMPARE((*found)->hits.first().text, QStringLiteral("the design review"));
        // A search that is marked as degraded is still a success; the mark is handed on to the
        // caller along with the hits.
        QCOMPARE((*found)->degraded, QStringList{QStringLiteral("vector")});
        QCOMPARE((*found)->next_cursor, std::optional<QString>("p3"));

        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, webchat + "/search");
        QCOMPARE(seen.rawQuery, rawQuery);
        QVERIFY(seen.body.isEmpty());
    }

    void searchPageWithoutHitsFails()
    {
        FakeService service;
        service.route("GET", webchat + "/search",
                      ScriptedResponse::json(200, R"({"degraded":[]})"));
        APIClient client(service.endpoint());
        const auto found = call<ConversationSearch>([&](auto done) {
            return WebChatCalls::searchConversation(client, agent, QStringLiteral("x"),
                                                    std::nullopt, std::move(done));
        });
        // The list of hits is required. Reading its absence as an empty list would show a broken
        // answer as a search that found nothing.
        QVERIFY(found && !*found);
        QCOMPARE(describe(found->error()),
                 decodeOutcome(DecodeError::Kind::KeyNotFound, QStringLiteral("hits")));
    }

    void reactionSendsTheMutation()
    {
        FakeService service;
        // The slash in the id is encoded so that the id stays one segment of the path. Sent as it
        // is, it would address a different path and miss the route.
        const QByteArray path = webchat + "/messages/msg%2F7";
        service.route("POST", path,
                      ScriptedResponse::json(
                          200, compact(QJsonObject{{"message", reactionMessage("msg/7")}})));
        APIClient client(service.endpoint());
        // The spy must exist before the call, because it only records signals sent after its
        // creation.
        QSignalSpy sessionChanges(&client, &APIClient::sessionDidChange);

        // No emoji is given. The body below shows that this is sent as an explicit null and not by
        // leaving the key out.
        const MessageReactionMutation mutation{QStringLiteral("op-1"), 3, std::nullopt};
        const auto result = call<WebChatCalls::ReactionResult>([&](auto done) {
            return WebChatCalls::react(client, agent, QStringLiteral("msg/7"), mutation,
                                       std::move(done));
        });
        QVERIFY(result && *result);
        QVERIFY(!(*result)->conflict);
        const ChatMessage& message = (*result)->message;
        QCOMPARE(message.id, QStringLiteral("msg/7"));
        QCOMPARE(message.direction, QStringLiteral("out"));
        QCOMPARE(message.text, QStringLiteral("Thursday works."));
        // The time arrives as 1715852487.9 seconds since 1970 and becomes a text in UTC. The
        // fraction is cut off and not rounded, otherwise the text would end in 28 seconds.
        QCOMPARE(message.createdAt, QStringLiteral("2024-05-16T09:41:27Z"));
        // The service calls this number position; it ends up as the message's sequence. Nothing in
        // the answer sets changeSequence, so that stays empty.
        QCOMPARE(message.sequence, std::optional<qint64>(4182));
        QVERIFY(!message.changeSequence);
        // The channel, revision and reactions stand at the top level of the JSON and have to be
        // gathered into this nested part of the message.
        QVERIFY(message.conversation);
        QCOMPARE(message.conversation->revision, 4);
        QVERIFY(message.conversation->reactions);
        QCOMPARE(message.conversation->reactions->size(), 1);
        // The unmapped call still takes the cookie snapshot; a client's first one counts.
        QCOMPARE(sessionChanges.count(), 1);

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, path);
        QVERIFY(seen.rawQuery.isEmpty());
        // The keys are in alphabetical order because QJsonObject sorts them, which makes it
        // possible to compare the bytes. The kind is not part of the mutation built above and has
        // to be added by the call.
        QCOMPARE(seen.body, QByteArray(R"({"emoji":null,"expectedRevision":3,)"
                                       R"("kind":"message.reaction","operationId":"op-1"})"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
    }

    void reactionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok"/"conflict" and the id, or the failure
        // The two messages differ in their id, so the outcome tells which of them was taken when
        // the body holds both.
        const QJsonObject first = reactionMessage(QStringLiteral("m1"));
        const QJsonObject theirs = reactionMessage(QStringLiteral("m1-current"));
        const QByteArray both = compact(QJsonObject{{"message", first}, {"current", theirs}});

        QTest::newRow("200 takes message") << 200 << both << QStringLiteral("ok m1");
        QTest::newRow("409 takes current") << 409 << both << QStringLiteral("conflict m1-current");
        // A conflict does not fall back to the other message. That would hand the caller a message
        // that is not the current one, so the answer is refused.
        QTest::newRow("409 without current") << 409 << compact(QJsonObject{{"message", first}})
                                             << QStringLiteral("invalid response");
        // The body is valid JSON, so this is no decoding error. A null message is treated like one
        // that is not there, as the row after it shows.
        QTest::newRow("200 with null message")
            << 200 << QByteArray(R"({"message":null})") << QStringLiteral("invalid response");
        QTest::newRow("200 without message") << 200 << compact(QJsonObject{{"current", theirs}})
                                             << QStringLiteral("invalid response");
        QTest::newRow("200 undecodable") << 200 << QByteArray("{\"message\":")
                                         << decodeOutcome(DecodeError::Kind::DataCorrupted, {});
        QTest::newRow("200 empty body")
            << 200 << QByteArray() << decodeOutcome(DecodeError::Kind::DataCorrupted, {});
        // Once the message is there, its own members are checked, and the path starts from the top
        // of the body.
        QTest::newRow("200 message without its channel")
            << 200
            << compact(
                   QJsonObject{{"message", withMember(first, u"channel", QJsonValue::Undefined)}})
            << decodeOutcome(DecodeError::Kind::KeyNotFound, QStringLiteral("message.channel"));
        // The body is the one that succeeds with 200. Of the rows here only 200 and 409 can yield
        // a message, so other success statuses are reported as unavailable.
        QTest::newRow("201") << 201 << both << QStringLiteral("unavailable 201");
        QTest::newRow("204") << 204 << QByteArray() << QStringLiteral("unavailable 204");
        QTest::newRow("401") << 401 << QByteArray() << QStringLiteral("signed out");
        QTest::newRow("403 with an SSO problem")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:home-sso-required"})")
            << QStringLiteral("forbidden");
        // The download test turns the same status and body into a message for the user. A reaction
        // does not look up the code and reports the status instead.
        QTest::newRow("404 with a known code") << 404 << QByteArray(R"({"error":"file_missing"})")
                                               << QStringLiteral("unavailable 404");
        QTest::newRow("500 with a known code")
            << 500 << QByteArray(R"({"code":"file_unavailable"})")
            << QStringLiteral("unavailable 500");
    }
    void reactionAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeService service;
        service.route("POST", webchat + "/messages/m1", ScriptedResponse::json(status, body));
        APIClient client(service.endpoint());

        const auto result = call<WebChatCalls::ReactionResult>([&](auto done) {
            // The braces build the mutation in place: operation id, expected revision, emoji.
            // Unlike the test above, this one sends an emoji.
            return WebChatCalls::react(client, agent, QStringLiteral("m1"),
                                       {QStringLiteral("op-2"), 4, QStringLiteral("\u2764")},
                                       std::move(done));
        });
        QVERIFY(result);
        // Puts success, conflict and failure into one text, so that one column can describe every
        // row. The error is read only when there is no result.
        const QString seen =
            *result ? ((*result)->conflict ? QStringLiteral("conflict ") : QStringLiteral("ok ")) +
                          (*result)->message.id
                    : describe(result->error());
        QCOMPARE(seen, outcome);
        // One request per row, failures included: the call does not send a reaction again by
        // itself.
        QCOMPARE(service.requests().size(), 1);
    }

    void socketRequest_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("origin");
        // A port of -1 is how QUrl says that none is set, so none may show up in the address. The
        // socket's scheme becomes wss while the Origin keeps https.
        QTest::newRow("https origin")
            << QStringLiteral("https") << -1
            << QString::fromLatin1("wss://chat.example.test" + webchat + "?include_todos=true")
            << QByteArray("https://chat.example.test");
        QTest::newRow("with a port")
            << QStringLiteral("https") << 8443
            << QString::fromLatin1("wss://chat.example.test:8443" + webchat + "?include_todos=true")
            << QByteArray("https://chat.example.test:8443");
    }
    void socketRequest()
    {
        QFETCH(QString, scheme);
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(QByteArray, origin);
        // Only the request is built and nothing is sent, so the host does not need to exist.
        APIClient client(Endpoint(scheme, QStringLiteral("chat.example.test"), port));

        const QNetworkRequest request = WebChatCalls::chatSocketRequest(client, agent);
        QCOMPARE(request.url().toString(QUrl::FullyEncoded), url);
        // The exact list also shows that no Cookie header is added while the client holds no
        // cookies.
        QCOMPARE(request.rawHeaderList(), (QList<QByteArray>{"Origin", "Accept"}));
        QCOMPARE(request.rawHeader("Origin"), origin);
        QCOMPARE(request.rawHeader("Accept"), QByteArray("application/json"));
        // The timeout is in milliseconds, so this is one minute.
        QCOMPARE(request.transferTimeout(), 60'000);
    }

    void socketRequestCarriesTheOriginsCookies_data()
    {
        QTest::addColumn<QList<QNetworkCookie>>("cookies");
        QTest::addColumn<QByteArray>("header"); // empty: no "Cookie" header at all
        const QString host = QStringLiteral("chat.example.test");
        // The value has an equals sign of its own, which must come through unchanged: only the
        // first one separates the name from the value.
        const QNetworkCookie session = cookie("skelvane.session", "t0k=n", host);
        QTest::newRow("none") << QList<QNetworkCookie>{} << QByteArray();
        QTest::newRow("one session cookie")
            << QList<QNetworkCookie>{session} << QByteArray("skelvane.session=t0k=n");
        // A cookie without the Secure flag is sent over a secure connection as well. Several
        // cookies share one header, joined by a semicolon and a space.
        QTest::newRow("a plain cookie too")
            << QList<QNetworkCookie>{session, cookie("theme", "dark", host, "/", false)}
            << QByteArray("skelvane.session=t0k=n; theme=dark");
        // The leading dot makes this a cookie for the whole domain, so it also applies to hosts
        // below it, such as chat.example.test.
        QTest::newRow("a parent-domain cookie is sent")
            << QList<QNetworkCookie>{cookie("region", "eu", QStringLiteral(".example.test"))}
            << QByteArray("region=eu");
        // Only what the origin itself would get: not another host's cookie, nor one scoped
        // to a path below the origin.
        QTest::newRow("other host and other path left out")
            << QList<QNetworkCookie>{cookie("skelvane.other", "x", QStringLiteral("evil.test")),
                                     cookie("skelvane.api", "y", host, "/api"), session}
            << QByteArray("skelvane.session=t0k=n");
        // This is the only cookie in its row, so with it left out there must be no header at all.
        QNetworkCookie expired = cookie("skelvane.old", "z", host);
        expired.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
        QTest::newRow("expired left out") << QList<QNetworkCookie>{expired} << QByteArray();
    }
    void socketRequestCarriesTheOriginsCookies()
    {
        QFETCH(QList<QNetworkCookie>, cookies);
        QFETCH(QByteArray, header);
        APIClient client(Endpoint(QStringLiteral("https"), QStringLiteral("chat.example.test")));
        // The cookies have to be stored before the request is built. The request is a plain value,
        // and cookies that are set later do not find their way into it.
        client.cookieStorage()->setCookies(cookies);

        const QNetworkRequest request = WebChatCalls::chatSocketRequest(client, agent);
        // Checks that the header is absent, because an empty Cookie header would give the same
        // value when read.
        if (header.isEmpty()) {
            QVERIFY(!request.hasRawHeader("Cookie"));
        } else {
            QCOMPARE(request.rawHeaderList().count("Cookie"), 1);
            QCOMPARE(request.rawHeader("Cookie"), header);
        }
    }

    // The request as the service receives it. The fake service speaks plain ws, so the
    // scheme alone is changed; everything else goes out as built.
    void socketRequestReachesTheService_data()
    {
        QTest::addColumn<bool>("withCookies");
        QTest::newRow("with cookies") << true;
        QTest::newRow("without cookies") << false;
    }
    void socketRequestReachesTheService()
    {
        QFETCH(bool, withCookies);
        FakeService service;
        APIClient client(service.endpoint());
        if (withCookies) {
            // The third cookie belongs to another address and must not be sent, even though it
            // differs only in the last number. The "%2B" in the second must arrive as it is,
            // neither decoded nor encoded again.
            client.cookieStorage()->setCookies(
                {cookie("session", "abc", QStringLiteral("127.0.0.1"), "/", false),
                 cookie("csrf", "x%2By", QStringLiteral("127.0.0.1"), "/", false),
                 cookie("elsewhere", "no", QStringLiteral("127.0.0.2"), "/", false)});
        }

        QNetworkRequest request = WebChatCalls::chatSocketRequest(client, agent);
        QUrl url = request.url();
        QCOMPARE(url.scheme(), QStringLiteral("wss"));
        url.setScheme(QStringLiteral("ws"));
        // Replaces only the address, so the headers that were built for it stay on the request.
        request.setUrl(url);
        QWebSocket socket;
        socket.open(request);
        // Opening a socket returns before the connection exists. The wait keeps the event loop
        // running, which both ends need because they live in this process, and gives up after five
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !service.webSockets().empty(); }, 5000));

        // The handshake of a WebSocket is an ordinary GET, so the service records it like any
        // other request and the same checks can be used.
        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, webchat);
        QCOMPARE(seen.rawQuery, QByteArray("include_todos=true"));
        // QWebSocket writes the handshake itself, so this makes sure that the Origin from the
        // request arrives, and arrives only once.
        QCOMPARE(headerCount(seen, "Origin"), 1);
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        if (withCookies) {
            QCOMPARE(headerCount(seen, "Cookie"), 1);
            QCOMPARE(seen.header("Cookie"), QByteArray("session=abc; csrf=x%2By"));
        } else {
            QVERIFY(!seen.hasHeader("Cookie"));
        }
        // Ends the connection at once, without waiting for a closing handshake. The test is over,
        // and the socket is destroyed before the client and the service declared above it.
        socket.abort();
    }
};

QTEST_GUILESS_MAIN(TestWebChatCalls)
#include "tst_web_chat_calls.moc"
