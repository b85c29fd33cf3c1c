/*
 * Tests the wire layer of the browser feature without a network: request paths, JSON decoding and
 * encoding, the checks on session and frame answers, and the mapping from a point in a view to a
 * frame pixel. Fixed bodies and responses go straight into the library functions, and the result
 * or the kind of failure is compared. The session and frame checks start from one valid sample and
 * change a single member or header, so a failing row points at one rule. The tests share constants
 * only and can run in any order.
 */
#include "browser/BrowserCalls.h"
#include "browser/BrowserWire.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

using namespace VorlaCore;
using namespace VorlaTest;

// Qt Test stores the cells of a data table as QVariant, so a type used in addColumn and QFETCH
// must be known to the meta-type system. The macros stand at global scope because they specialise
// a Qt template.
Q_DECLARE_METATYPE(std::optional<BrowserFrame::Pixel>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(BrowserInput)

namespace {

// A valid session that the tests vary one member at a time. The id is in upper case and "extra" is
// a member the session type does not keep, so decoding this text already covers both cases.
const QByteArray sessionText =
    R"({"contract":"skelvane.browser/1","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
    R"("chatSessionId":"chat-1","control":"human","controlGeneration":4,)"
    R"("viewport":{"width":1280,"height":720},"expiresAt":"2026-01-01T12:00:00Z","extra":1})";

// The same id as in sessionText, in lower case. QUuid compares by value, so the letter case of the
// source text plays no part in the comparisons.
const QUuid sessionID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

// QJsonObject keeps its keys sorted, so the same members give the same bytes whatever order they
// were inserted in. inputEncoding relies on this when it compares raw text.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A response that passes each frame check as it stands, with a body of the requested length. Tests
// then spoil one part of it, so these defaults must stay within the accepted ranges or unrelated
// rows will fail.
Response frameResponse(qsizetype bytes = 10)
{
    return Response{200,
                    {{"Content-Type", "image/jpeg"},
                     {"x-skelvane-browser-frame-sequence", "118"},
                     {"x-skelvane-browser-control-generation", "4"},
                     {"x-skelvane-browser-frame-width", "1280"},
                     {"x-skelvane-browser-frame-height", "720"}},
                    QByteArray(bytes, 'j')};
}

// Replaces a header, or takes it away when value is nullopt. An empty but present value is still
// appended, which lets the tests tell "header missing" from "header empty".
void setHeader(Response& response, const QByteArray& name, const std::optional<QByteArray>& value)
{
    // The old entry has to go first: headers are a list of pairs, so appending alone would leave
    // two entries of one name and the result would depend on which one is found. Ignoring case
    // lets "X-Skelvane-..." replace the lower-case default.
    response.headers.removeIf(
        [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (value)
        response.headers.append({name, *value});
}

// "ok" or "invalid response": what the frame checks made of an answer.
QString frameOutcome(const ServiceResult<BrowserFrame>& frame)
{
    if (frame)
        return QStringLiteral("ok");
    // get_if gives null when the error holds another alternative. Such an error, or an APIError of
    // another kind, becomes "other", which no row expects, so the comparison fails and shows it.
    const auto* api = std::get_if<APIError>(&frame.error());
    return api && api->kind() == APIError::Kind::InvalidResponse
               ? QStringLiteral("invalid response")
               : QStringLiteral("other");
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the rows for the
// slot of the same name without that ending, which then runs once per row.
class BrowserWireTest : public QObject {
    Q_OBJECT

private slots:
    void sessionsPathIsLowerCase()
    {
        // The id is given in upper case on purpose: the path must come out in lower case however
        // the id was written.
        const QUuid agent =
            QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(BrowserWire::browserSessionsPath(agent).text(),
                 QStringLiteral("/a/0f8fad5b-d9cb-469f-a165-70867728950e"
                                "/_skelvane/host/v1/browser/sessions"));
    }

    void listingDecodes()
    {
        // currentUrl is kept as plain text, so a value that is no URL must not make the whole
        // listing fail.
        const auto listing = decodeBody<BrowserListing>(
            R"({"items":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","chatSessionId":"c",)"
            R"("currentUrl":"not a url"}],"canControl":true})");
        VORLA_VERIFY_DECODED(listing);
        QCOMPARE(listing->items.size(), 1);
        QCOMPARE(listing->items[0].id, sessionID);
        QCOMPARE(listing->items[0].currentUrl, QStringLiteral("not a url"));
        QVERIFY(listing->canControl);

        // An empty list is a valid answer, unlike a missing member, which listingFailures covers.
        const auto empty = decodeBody<BrowserListing>(R"({"items":[],"canControl":false})");
        VORLA_VERIFY_DECODED(empty);
        QVERIFY(empty->items.isEmpty());
    }

    void listingFailures_data()
    {
        // The error path names the exact member, with list positions in brackets, so "items[0].id"
        // means the id of the first item. The kind travels as int so that its enum needs no
        // meta-type declaration.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("no canControl")
            << QByteArray(R"({"items":[]})") << int(DecodeError::Kind::KeyNotFound) << "canControl";
        // QUuid::fromString accepts the form in braces, so this row holds only while the decoder
        // checks the text more strictly than Qt does.
        QTest::newRow("id not UUID text")
            << QByteArray(R"({"items":[{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",)"
                          R"("chatSessionId":"c","currentUrl":"u"}],"canControl":true})")
            << int(DecodeError::Kind::DataCorrupted) << "items[0].id";
        QTest::newRow("currentUrl missing")
            << QByteArray(R"({"items":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                          R"("chatSessionId":"c"}],"canControl":true})")
            << int(DecodeError::Kind::KeyNotFound) << "items[0].currentUrl";
    }

    void listingFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const auto listing = decodeBody<BrowserListing>(body);
        QVERIFY(!listing);
        QCOMPARE(int(listing.error().kind), kind);
        QCOMPARE(listing.error().path, path);
    }

    void sessionRoundTrip()
    {
        // Decodes, encodes and decodes again; the two decoded sessions must be equal, so a member
        // lost or altered by toJson shows up here.
        const auto session = decodeBody<BrowserSession>(sessionText);
        VORLA_VERIFY_DECODED(session);
        QCOMPARE(session->control, BrowserSession::Control::Human);
        QCOMPARE(session->controlGeneration, 4);
        QCOMPARE(session->viewport, (BrowserSession::Viewport{1280, 720}));

        const QJsonObject encoded = session->toJson();
        // sessionText has eight members. Seven come back because "extra" is not carried through
        // the decoded session.
        QCOMPARE(encoded.keys().size(), 7);
        QCOMPARE(encoded.value(u"id").toString(), uuidText(sessionID));
        QCOMPARE(encoded.value(u"control").toString(), QStringLiteral("human"));
        const auto again = decodeBody<BrowserSession>(compact(encoded));
        VORLA_VERIFY_DECODED(again);
        QCOMPARE(*again, *session);

        // One changed nested value, 720 to 721, must make sessions unequal, which shows that the
        // comparison reaches into the viewport.
        BrowserSession other = *session;
        other.viewport.height = 721;
        QVERIFY(other != *session);
    }

    void unknownControlIsADecodingError()
    {
        // A control value the client does not know is reported as corrupt data at "control" and is
        // not mapped to a default.
        const QJsonObject object = withMember(jsonObject(sessionText), u"control", "driving");
        const auto session = decodeBody<BrowserSession>(compact(object));
        QVERIFY(!session);
        QCOMPARE(session.error().kind, DecodeError::Kind::DataCorrupted);
        QCOMPARE(session.error().path, QStringLiteral("control"));
    }

    void sessionChecks_data()
    {
        // Each row overwrites one member of sessionText. passId says whether the caller asks for a
        // particular session or, with nullopt, takes whichever id the answer carries.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("passId");
        QTest::addColumn<bool>("accepted");
        // Only the ignored member changes here, so this is the baseline that must pass with the id
        // check switched on.
        QTest::newRow("as sent") << "extra" << QJsonValue(2) << true << true;
        QTest::newRow("other contract")
            << "contract" << QJsonValue("skelvane.browser/2") << false << false;
        QTest::newRow("other chat session")
            << "chatSessionId" << QJsonValue("chat-2") << false << false;
        QTest::newRow("generation -1") << "controlGeneration" << QJsonValue(-1) << false << false;
        // Together with the row before it this fixes the lower bound: generation 0 is accepted, -1
        // is not.
        QTest::newRow("generation 0") << "controlGeneration" << QJsonValue(0) << false << true;
        // This row and the next send the same foreign id. It is refused when sessionID was asked
        // for and accepted when no id was given.
        QTest::newRow("other id asked")
            << "id" << QJsonValue("0f8fad5b-d9cb-469f-a165-70867728950e") << true << false;
        QTest::newRow("any id for current")
            << "id" << QJsonValue("0f8fad5b-d9cb-469f-a165-70867728950e") << false << true;
    }

    void sessionChecks()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, passId);
        QFETCH(bool, accepted);
        const QByteArray body = compact(withMember(jsonObject(sessionText), member, value));
        const auto session = verifiedBrowserSession(
            body, QStringLiteral("chat-1"), passId ? std::optional(sessionID) : std::nullopt);
        QCOMPARE(session.has_value(), accepted);
        // A refused session must arrive as an APIError of kind InvalidResponse, even where the
        // JSON itself decodes well, as it does with a wrong chat session.
        if (!accepted) {
            const auto* api = std::get_if<APIError>(&session.error());
            QVERIFY(api);
            QCOMPARE(api->kind(), APIError::Kind::InvalidResponse);
        }
    }

    void frameChecks_data()
    {
        // Each row sets one header and the body length of an otherwise valid response. Rows about
        // headers use 5 bytes, well inside the size limits, so that only the header decides.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QString>("outcome");
        const QByteArray type = "Content-Type";
        // Written in mixed case while frameResponse uses lower case. The accepted sequence rows
        // therefore pass only if the header lookup ignores case.
        const QByteArray sequence = "X-Skelvane-Browser-Frame-Sequence";
        const QByteArray generation = "x-skelvane-browser-control-generation";
        const QByteArray width = "x-skelvane-browser-frame-width";
        const QByteArray height = "x-skelvane-browser-frame-height";
        using V = std::optional<QByteArray>;
        // The body may hold from 1 to 1,000,000 bytes, both ends included; the rows for 0 and
        // 1,000,001 lie just outside.
        QTest::newRow("1 byte") << type << V("image/jpeg") << qsizetype(1) << "ok";
        QTest::newRow("1,000,000 bytes") << type << V("image/jpeg") << qsizetype(1'000'000) << "ok";
        QTest::newRow("empty body")
            << type << V("image/jpeg") << qsizetype(0) << "invalid response";
        QTest::newRow("1,000,001 bytes")
            << type << V("image/jpeg") << qsizetype(1'000'001) << "invalid response";
        QTest::newRow("type with parameter")
            << type << V("image/jpeg; quality=80") << qsizetype(5) << "ok";
        QTest::newRow("png") << type << V("image/png") << qsizetype(5) << "invalid response";
        QTest::newRow("no type") << type << V() << qsizetype(5) << "invalid response";
        // A sequence is an optional sign followed by digits, and its value must not be negative.
        // "-0" passes because its value is 0, while blanks, hex and a sign alone are refused.
        QTest::newRow("sequence +12") << sequence << V("+12") << qsizetype(5) << "ok";
        QTest::newRow("sequence -0") << sequence << V("-0") << qsizetype(5) << "ok";
        QTest::newRow("sequence -1") << sequence << V("-1") << qsizetype(5) << "invalid response";
        QTest::newRow("sequence with space")
            << sequence << V("1 2") << qsizetype(5) << "invalid response";
        QTest::newRow("sequence leading blank")
            << sequence << V(" 12") << qsizetype(5) << "invalid response";
        QTest::newRow("sequence 0x10")
            << sequence << V("0x10") << qsizetype(5) << "invalid response";
        QTest::newRow("sequence lone plus")
            << sequence << V("+") << qsizetype(5) << "invalid response";
        // V("") sends the header with an empty value, whereas V() in "sequence missing" sends no
        // header. Both must be refused.
        QTest::newRow("sequence empty") << sequence << V("") << qsizetype(5) << "invalid response";
        // This number is 2^63, one more than a signed 64-bit integer can hold; it must be refused
        // and not wrap to a negative value.
        QTest::newRow("sequence overflow")
            << sequence << V("9223372036854775808") << qsizetype(5) << "invalid response";
        QTest::newRow("sequence missing") << sequence << V() << qsizetype(5) << "invalid response";
        QTest::newRow("generation negative")
            << generation << V("-3") << qsizetype(5) << "invalid response";
        QTest::newRow("generation missing")
            << generation << V() << qsizetype(5) << "invalid response";
        // The limits include both ends: widths from 320 to 1920 and heights from 240 to 1200. The
        // rows at 319, 1921, 239 and 1201 miss by one pixel.
        QTest::newRow("width 320") << width << V("320") << qsizetype(5) << "ok";
        QTest::newRow("width 1920") << width << V("1920") << qsizetype(5) << "ok";
        QTest::newRow("width 319") << width << V("319") << qsizetype(5) << "invalid response";
        QTest::newRow("width 1921") << width << V("1921") << qsizetype(5) << "invalid response";
        QTest::newRow("height 240") << height << V("240") << qsizetype(5) << "ok";
        QTest::newRow("height 1200") << height << V("1200") << qsizetype(5) << "ok";
        QTest::newRow("height 239") << height << V("239") << qsizetype(5) << "invalid response";
        QTest::newRow("height 1201") << height << V("1201") << qsizetype(5) << "invalid response";
        QTest::newRow("height missing") << height << V() << qsizetype(5) << "invalid response";
    }

    void frameChecks()
    {
        QFETCH(QByteArray, header);
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(qsizetype, bytes);
        QFETCH(QString, outcome);
        Response response = frameResponse(bytes);
        setHeader(response, header, value);
        QCOMPARE(frameOutcome(verifiedBrowserFrame(response)), outcome);
    }

    void frameCarriesItsHeaders()
    {
        Response response = frameResponse(3);
        // The sign is accepted on the wire but does not survive: "+12" arrives in the frame as the
        // number 12.
        setHeader(response, "x-skelvane-browser-frame-sequence", QByteArray("+12"));
        const auto frame = verifiedBrowserFrame(response);
        QVERIFY(frame);
        QCOMPARE(frame->sequence, 12);
        QCOMPARE(frame->generation, 4);
        QCOMPARE(frame->width, 1280);
        QCOMPARE(frame->height, 720);
        // The same bytes, shared rather than copied.
        QCOMPARE(frame->data.constData(), response.body.constData());
    }

    void inputEncoding_data()
    {
        // The expected texts list their keys alphabetically because compact writes them sorted; a
        // new row must do the same.
        QTest::addColumn<BrowserInput>("input");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("pointer") << BrowserInput::pointer(640, 360)
                                 << QByteArray(
                                        R"({"button":"left","kind":"pointer","x":640,"y":360})");
        // Scroll distances are clamped to the range -1200 to 1200, so 5000 is sent as 1200 and
        // -5000 as -1200.
        QTest::newRow("scroll 5000")
            << BrowserInput::scroll(5000) << QByteArray(R"({"deltaY":1200,"kind":"scroll"})");
        QTest::newRow("scroll -5000")
            << BrowserInput::scroll(-5000) << QByteArray(R"({"deltaY":-1200,"kind":"scroll"})");
        QTest::newRow("scroll 0") << BrowserInput::scroll(0)
                                  << QByteArray(R"({"deltaY":0,"kind":"scroll"})");
        QTest::newRow("text") << BrowserInput::text(QStringLiteral("héllo"))
                              << QByteArray(R"({"kind":"text","text":"héllo"})");
        QTest::newRow("key") << BrowserInput::key(QStringLiteral("Enter"))
                             << QByteArray(R"({"key":"Enter","kind":"key"})");
    }

    void inputEncoding()
    {
        QFETCH(BrowserInput, input);
        QFETCH(QByteArray, json);
        QCOMPARE(compact(input.toJson()), json);
    }

    void envelope()
    {
        // The three numbers differ so that swapped arguments would be noticed. Both sides are
        // parsed before comparing, so key order does not matter here.
        const QByteArray body = browserInputBody(4, 118, 7, BrowserInput::pointer(640, 360));
        QCOMPARE(jsonObject(body),
                 jsonObject(R"({"controlGeneration":4,"frameSequence":118,"sequence":7,)"
                            R"("input":{"kind":"pointer","x":640,"y":360,"button":"left"}})"));
    }

    void pixel_data()
    {
        // The frame is scaled to fit the view and centred. With 1280x720 in 640x480 the scale is
        // 0.5, the picture is 640x360, and a band of (480 - 360) / 2 = 60 remains above and below.
        // The point (320, 240) thus maps to (320 / 0.5, 180 / 0.5) = (640, 360).
        QTest::addColumn<qint64>("frameWidth");
        QTest::addColumn<double>("viewWidth");
        QTest::addColumn<double>("viewHeight");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<std::optional<BrowserFrame::Pixel>>("pixel");
        using P = std::optional<BrowserFrame::Pixel>;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("centre") << qint64(1280) << 640.0 << 480.0 << 320.0 << 240.0
                                << P({640, 360});
        // y = 50 lies above the picture, which starts at 60, so there is no pixel.
        QTest::newRow("letterbox band") << qint64(1280) << 640.0 << 480.0 << 100.0 << 50.0 << P();
        // Fractions are cut off, not rounded: 639.9 / 0.5 = 1279.8 gives 1279, and (419.9 - 60) /
        // 0.5 = 719.8 gives 719.
        QTest::newRow("near far corner")
            << qint64(1280) << 640.0 << 480.0 << 639.9 << 419.9 << P({1279, 719});
        QTest::newRow("origin of picture")
            << qint64(1280) << 640.0 << 480.0 << 0.0 << 60.0 << P({0, 0});
        // The far edges lie outside: x = 640 would be column 1280 and y = 420 would be row 720,
        // one past the last of each.
        QTest::newRow("far edge") << qint64(1280) << 640.0 << 480.0 << 640.0 << 240.0 << P();
        QTest::newRow("bottom edge") << qint64(1280) << 640.0 << 480.0 << 10.0 << 420.0 << P();
        // From here on the sizes or points are zero, negative, NaN or infinite. They must give no
        // pixel, since the arithmetic would otherwise divide by zero or convert a non-finite
        // number to an integer.
        QTest::newRow("zero frame width") << qint64(0) << 640.0 << 480.0 << 1.0 << 100.0 << P();
        QTest::newRow("zero view width") << qint64(1280) << 0.0 << 480.0 << 0.0 << 100.0 << P();
        QTest::newRow("negative view") << qint64(1280) << -640.0 << 480.0 << -1.0 << 100.0 << P();
        QTest::newRow("NaN view") << qint64(1280) << nan << 480.0 << 1.0 << 100.0 << P();
        QTest::newRow("NaN point") << qint64(1280) << 640.0 << 480.0 << nan << 100.0 << P();
        QTest::newRow("infinite view") << qint64(1280) << inf << inf << 10.0 << 10.0 << P();
        QTest::newRow("infinite width") << qint64(1280) << inf << 480.0 << 10.0 << 100.0 << P();
        QTest::newRow("infinite point") << qint64(1280) << 640.0 << 480.0 << inf << 100.0 << P();
    }

    void pixel()
    {
        QFETCH(qint64, frameWidth);
        QFETCH(double, viewWidth);
        QFETCH(double, viewHeight);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(std::optional<BrowserFrame::Pixel>, pixel);
        const BrowserFrame frame{{}, 0, 0, frameWidth, 720};
        QCOMPARE(frame.pixel(x, y, viewWidth, viewHeight), pixel);
    }

    // A size past 2^53 has no exact double: the pixel must still fall inside the frame.
    void pixelOfHugeFrame()
    {
        // Doubles near this size are 1024 apart, so converting it to double and back need not give
        // the same number. The view is close to the largest double, where doubling a coordinate
        // would already overflow to infinity. The expected answer is the last pixel, size - 1.
        const qint64 size = 6908486506036322271;
        const double view = 1.5721002708795937e+308;
        const BrowserFrame frame{{}, 0, 0, size, size};
        const auto pixel = frame.pixel(view, view, view, view);
        QVERIFY(pixel);
        QCOMPARE(pixel->x, size - 1);
        QCOMPARE(pixel->y, size - 1);
    }

    void textChunks_data()
    {
        // A piece holds at most 256 UTF-16 units, and a surrogate pair is not split. 255 letters
        // and an emoji would end in the middle of the pair at 256, so the emoji moves on whole:
        // 255, then 2.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("sizes");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("empty") << QString() << QList<qsizetype>{};
        QTest::newRow("256 letters") << QString(256, u'a') << QList<qsizetype>{256};
        QTest::newRow("257 letters") << QString(257, u'a') << QList<qsizetype>{256, 1};
        QTest::newRow("255 letters and an emoji")
            << QString(255, u'a') + emoji << QList<qsizetype>{255, 2};
        QTest::newRow("254 letters and an emoji")
            << QString(254, u'a') + emoji << QList<qsizetype>{256};
        // A surrogate without its partner is treated as a single unit: 255 + 1 fills the first
        // piece and the "b" starts the next.
        QTest::newRow("lone surrogate counts one")
            << QString(255, u'a') + QChar(0xD800) + u'b' << QList<qsizetype>{256, 1};
        QTest::newRow("600 letters") << QString(600, u'x') << QList<qsizetype>{256, 256, 88};
    }

    void textChunks()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, sizes);
        const QStringList pieces = BrowserInput::textChunks(text);
        QList<qsizetype> got;
        for (const QString& piece : pieces)
            got.append(piece.size());
        QCOMPARE(got, sizes);
        // Joining the pieces must restore the text exactly, so nothing is dropped, repeated or
        // replaced at a cut, not even a lone surrogate.
        QCOMPARE(pieces.join(QString()), text);
    }

    void headerValues_data()
    {
        // Control characters make a value unsendable. CR and LF matter most, because they end a
        // header line and the rest of the value would be read as a header of its own.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("plain") << "chat-1" << true;
        QTest::newRow("CR LF") << "chat\r\nX-Evil: 1" << false;
        QTest::newRow("LF") << "chat\n" << false;
        // Built from a QChar because a plain string literal would end at the NUL and give an empty
        // string.
        QTest::newRow("NUL") << QString(QChar(0)) << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        QTest::newRow("C1 control") << QString(QChar(0x85)) << false;
        QTest::newRow("non-ASCII letters") << "çhat" << true;
    }

    void headerValues()
    {
        QFETCH(QString, value);
        QFETCH(bool, sendable);
        QCOMPARE(isSendableHeaderValue(value), sendable);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(BrowserWireTest)
#include "tst_browser_wire.moc"
