/*
 * Tests how ChatMessage, its conversation record and the parts inside it are read from JSON and
 * written back. Required fields of messages, records, media and reactions are strict: a defect
 * fails the decode with a kind and a path. Parts are lenient beyond their type: a field or payload
 * that does not hold up is dropped and the message survives. The helpers wrap a JSON fragment into
 * a part, a record or a full message, so most rows spell out only the piece they are about. The
 * later slots cover encoding and check that decoding the encoded form gives equal values.
 */
#include "wire/ChatMessage.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;
using Conversation = ChatMessage::Conversation;
using Part = Conversation::Part;
using Media = Conversation::Media;
using Reaction = Conversation::Reaction;

namespace VorlaCore {

// Failure messages show values as compact JSON.
char* toString(const ChatMessage::Conversation::Part& part);
char* toString(const ChatMessage& message);

// QCOMPARE finds these overloads by argument-dependent lookup, so they have to stand in the
// namespace of the types and not in the anonymous one below.
char* toString(const ChatMessage::Conversation::Part& part)
{
    // QTest::toString returns a newly allocated string, which Qt Test frees after use. A part that
    // holds both requestId and vaultRequestId prints only the first, so a difference in the second
    // does not show in the message.
    return QTest::toString(QJsonDocument(part.toJson()).toJson(QJsonDocument::Compact));
}

char* toString(const ChatMessage& message)
{
    return QTest::toString(QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace VorlaCore

// Lets whole parts and error kinds be columns of the data tables.
Q_DECLARE_METATYPE(VorlaCore::ChatMessage::Conversation::Part)
Q_DECLARE_METATYPE(VorlaCore::DecodeError::Kind)

namespace {

// Written in lower case because that is the form ids take after decoding. Rows feed in the
// upper-case form and expect this one.
const QString lowerUuid = QStringLiteral("6fa459ea-ee8a-3ca4-894e-db77e160355e");

const QString otherUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// A reason with a problem type that the decoder knows. The row with "urn:x" shows what happens to
// an unknown one.
const QByteArray timeoutReason =
    R"({"type":"urn:skelvane:ai-gateway:problem:timeout","code":"model_not_found","retry":"never"})";

// JSON text with placeholders: @upper and @lower stand for one id in either case, @other
// for a second id, "@reason" for a failure reason object.
QByteArray withIds(const char* text)
{
    // The reason placeholder is replaced together with its quotes, so an object takes the place of
    // the string. The id placeholders keep the quotes around them, which lets a row add characters
    // to an id, such as braces or a trailing digit.
    return QByteArray(text)
        .replace("@upper", lowerUuid.toUpper().toUtf8())
        .replace("@lower", lowerUuid.toUtf8())
        .replace("@other", otherUuid.toUtf8())
        .replace("\"@reason\"", timeoutReason);
}

// A message whose conversation record is `conversation` (JSON text of an object).
QByteArray messageWith(const QByteArray& conversation)
{
    // The fragment is inserted as it is, so a row can also pass something that is not an object,
    // such as "[]". The direction is "out", which the flags rows rely on.
    return R"({"id":"m1","direction":"out","text":"hi","createdAt":"2024-05-16T09:41:27Z",)"
           R"("conversation":)" +
           conversation + "}";
}

// A message whose conversation holds the given JSON text as "parts".
QByteArray messageWithParts(const QByteArray& parts)
{
    // The record around the parts is valid, so an error can come only from the parts themselves.
    // Passing "null" or "{}" tests the member as a whole.
    return messageWith(R"({"channel":"webchat","revision":1,"deleted":false,"media":[],"parts":)" +
                       parts + "}");
}

// Paths in errors from here start at the message, for example "conversation.media[0].mimeType".
Decoded<ChatMessage> decode(const QByteArray& json)
{
    return ChatMessage::fromJson(VorlaTest::jsonObject(json));
}

// Decodes a part outside any message. partDecoding compares this with the same part inside one.
Decoded<Part> decodePart(const QByteArray& json)
{
    return Part::fromJson(VorlaTest::jsonObject(json));
}

// Goes through the JSON object and not through text. roundTripsOfFixtures also takes the way
// through serialized bytes.
Decoded<ChatMessage> roundTrip(const ChatMessage& message)
{
    return ChatMessage::fromJson(message.toJson());
}

// A draft that passes its checks. Its account id is in upper case, so
// payloadsEncodeIntoThePartObject can see that it comes out in lower case. Rows that need a bad
// draft change a copy of it.
const QByteArray emailDraft =
    R"({"type":"email_draft","version":1,"accountId":"3F2504E0-4F89-41D3-9A0C-0305E82C3301",)"
    R"("to":["dana@example.com"],"subject":"Re: Design review","body":"Thursday works."})";

// A calendar payload that passes its checks, used like the draft above: the rejected rows change
// its intent or its account id.
const QByteArray calendarEvent =
    R"({"type":"calendar_event","version":1,"view":"event","intent":"create",)"
    R"("accountId":"9B2E7C1A-54D3-4F0B-8E6A-2C4D1F3B5A70","timezone":"Europe/Berlin",)"
    R"("event":{"id":"evt_1","title":"Design review","start":"2024-05-16T13:00:00Z",)"
    R"("end":"2024-05-16T14:00:00Z"}})";

} // namespace

class TestChatMessage : public QObject {
    Q_OBJECT
private slots:
    void realisticMessage()
    {
        const auto decoded = ChatMessage::fromJson(
            VorlaTest::fixtureObject(QStringLiteral("chat/assistant_message.json")));
        VORLA_VERIFY_DECODED(decoded);
        const ChatMessage& m = *decoded;
        QCOMPARE(m.id, QStringLiteral("msg_01HZX4K9Q2V7M3T8C6B1N5R0AE"));
        QVERIFY(!m.isInbound());
        QVERIFY(!m.isDeleted());
        // The emoji lies outside the basic plane, so this also shows that such characters come
        // through decoding intact.
        QVERIFY(m.text.endsWith(QStringLiteral("attached 📎")));
        // The time is kept as the text that was sent, milliseconds included. It is not parsed,
        // which is why other rows can use "t" as a time.
        QCOMPARE(m.createdAt, QStringLiteral("2024-05-16T09:41:27.318Z"));
        QCOMPARE(m.sequence, std::optional<qint64>(4182));
        QCOMPARE(m.changeSequence, std::optional<qint64>(9120445));

        // Stops the slot before the record is dereferenced. The checks on reactions, parts and
        // payloads below serve the same end.
        QVERIFY(m.conversation);
        const Conversation& c = *m.conversation;
        QCOMPARE(c.sourceId, std::optional<QString>(QStringLiteral("src_7f2c1e")));
        QCOMPARE(c.channel, QStringLiteral("webchat"));
        QCOMPARE(c.revision, 3);
        QCOMPARE(c.replyTo,
                 std::optional<QString>(QStringLiteral("msg_01HZX4J7ZB3WQ1S2D4F6G8H0JK")));

        QCOMPARE(c.media.size(), 2);
        QCOMPARE(c.media[0],
                 (Media{QStringLiteral("med_5b3a9d0e"), QStringLiteral("invoice-2024-05.pdf"),
                        QStringLiteral("application/pdf"), 184213,
                        QStringLiteral("2024-05-17T09:41:27Z")}));
        // The filename is optional in a media entry, unlike the id, type, size and expiry.
        QCOMPARE(c.media[1].filename, std::nullopt);
        QCOMPARE(c.media[1].sizeBytes, 52044);

        QVERIFY(c.reactions);
        QCOMPARE(c.reactions->size(), 2);
        QCOMPARE(c.reactions->at(0), (Reaction{{QStringLiteral("member")}, QStringLiteral("👍")}));
        QCOMPARE(c.reactions->at(1).author.kind, QStringLiteral("assistant"));

        QVERIFY(c.parts);
        const QList<Part>& parts = *c.parts;
        QCOMPARE(parts.size(), 10);
        // Fields not named in the initializer stay empty, so comparing the whole part also proves
        // that nothing else was filled in.
        QCOMPARE(parts[0], (Part{.type = QStringLiteral("file_reference"),
                                 .fileId = QStringLiteral("file_19ac3e"),
                                 .label = QStringLiteral("Q2 budget.xlsx")}));
        QCOMPARE(parts[1], (Part{.type = QStringLiteral("app_reference"),
                                 .appKey = QStringLiteral("googlecalendar"),
                                 .accountId = QStringLiteral("acct_4411")}));

        // The payloads are read from the part object itself; the draft's and the calendar's
        // "accountId" belong to them, not to the part.
        const QJsonArray partObjects =
            VorlaTest::fixtureObject(QStringLiteral("chat/assistant_message.json"))
                .value(u"conversation")
                .toObject()
                .value(u"parts")
                .toArray();
        QCOMPARE(parts[2].type, QStringLiteral("email_draft"));
        QVERIFY(parts[2].email);
        // The expected payload is decoded separately from the same JSON object, so this checks how
        // the part hands over to the payload decoder and not the payload rules themselves.
        QCOMPARE(parts[2].email, EmailDraftPart::fromJson(partObjects[2].toObject()).value());
        QCOMPARE(parts[2].email->subject, QStringLiteral("Re: Design review"));
        // An app reference fills this field from the same key. For a draft the key belongs to the
        // payload, so the part's own field has to stay empty.
        QCOMPARE(parts[2].accountId, std::nullopt);
        QVERIFY(!parts[2].calendar);

        QCOMPARE(parts[3].type, QStringLiteral("calendar_event"));
        QVERIFY(parts[3].calendar);
        QCOMPARE(parts[3].calendar, CalendarEventPart::fromJson(partObjects[3].toObject()).value());
        QCOMPARE(parts[3].calendar->timezone, QStringLiteral("Europe/Berlin"));
        QCOMPARE(parts[3].accountId, std::nullopt);
        QVERIFY(!parts[3].email);

        QCOMPARE(parts[4].requestId, std::optional<QString>(lowerUuid));
        // A vault request uses the JSON key "requestId" too, but its id lands in a field of its
        // own. The next line makes sure it is not stored in both.
        QCOMPARE(parts[5].vaultRequestId, std::optional<QString>(otherUuid));
        QCOMPARE(parts[5].requestId, std::nullopt);
        QCOMPARE(parts[6].sessionId,
                 std::optional<QString>(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")));
        QCOMPARE(parts[7].webhookJobId,
                 std::optional<QString>(QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da")));
        // The braces nest: the error part holds an optional reason, and the reason holds problem
        // type, code and retry advice in that order.
        QCOMPARE(parts[8].failure,
                 (AssistantErrorPart{ConversationFailure{ConversationFailure::timeoutProblem,
                                                         QStringLiteral("model_not_found"),
                                                         QStringLiteral("backoff")}}));
        // A type without any fields known to the decoder is kept as a part that holds only its
        // type, so the positions in the list do not shift.
        QCOMPARE(parts[9], Part{.type = QStringLiteral("thinking_trace")});
    }

    void fixturesWithoutPayloads()
    {
        const auto member = ChatMessage::fromJson(
            VorlaTest::fixtureObject(QStringLiteral("chat/member_message.json")));
        QVERIFY(member);
        QVERIFY(member->isInbound());
        // Without a record there is no deleted flag to read, and isDeleted() must answer false
        // instead of failing.
        QCOMPARE(member->conversation, std::nullopt);
        QCOMPARE(member->changeSequence, std::nullopt);
        QVERIFY(!member->isDeleted());

        const auto voice = ChatMessage::fromJson(
            VorlaTest::fixtureObject(QStringLiteral("chat/voice_message.json")));
        QVERIFY(voice);
        // An empty list of parts is kept apart from absent parts, which the deleted message below
        // has.
        QCOMPARE(voice->conversation->parts, std::optional<QList<Part>>(QList<Part>{}));
        QCOMPARE(voice->conversation->reactions, std::nullopt);
        QCOMPARE(voice->conversation->media.at(0).mimeType, QStringLiteral("audio/wav"));

        const auto deleted = ChatMessage::fromJson(
            VorlaTest::fixtureObject(QStringLiteral("chat/deleted_message.json")));
        QVERIFY(deleted);
        QVERIFY(deleted->isDeleted());
        QCOMPARE(deleted->conversation->parts, std::nullopt);
        QVERIFY(deleted->conversation->media.isEmpty());
    }

    // Payloads that fail their own checks are dropped; the message and its parts remain.
    void rejectedPayloadsKeepTheMessage()
    {
        const auto decoded = ChatMessage::fromJson(
            VorlaTest::fixtureObject(QStringLiteral("chat/rejected_payloads.json")));
        VORLA_VERIFY_DECODED(decoded);
        // The draft and the calendar lose their payload entirely. The error part keeps an empty
        // AssistantErrorPart, because an error without a usable reason is still an error to show.
        const QList<Part> expected{
            Part{.type = QStringLiteral("email_draft")},
            Part{.type = QStringLiteral("calendar_event")},
            Part{.type = QStringLiteral("error"), .failure = AssistantErrorPart{}},
        };
        QCOMPARE(decoded->conversation->parts, std::optional<QList<Part>>(expected));
    }

    void partDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Part>("expected");

        const QString fileRef = QStringLiteral("file_reference");
        const QString appRef = QStringLiteral("app_reference");
        const QString connection = QStringLiteral("connection_request");

        QTest::newRow("file reference")
            << QByteArray(R"({"type":"file_reference","fileId":"f1","label":"Notes"})")
            << Part{.type = fileRef,
                    .fileId = QStringLiteral("f1"),
                    .label = QStringLiteral("Notes")};
        // Inside a part a field of the wrong type counts as absent. The same mistake in a message
        // or record field fails the decode, as strictFailures shows.
        QTest::newRow("file reference, numeric fileId")
            << QByteArray(R"({"type":"file_reference","fileId":12,"label":"Notes"})")
            << Part{.type = fileRef, .label = QStringLiteral("Notes")};
        // Each type reads only its own keys. The app keys are well formed here and still ignored,
        // because the part is a file reference.
        QTest::newRow("file reference, null label, app keys ignored")
            << QByteArray(R"({"type":"file_reference","fileId":"f1","label":null,)"
                          R"("appKey":"gmail","accountId":"a1"})")
            << Part{.type = fileRef, .fileId = QStringLiteral("f1")};
        // The reverse of the row above: an app reference takes appKey and accountId and leaves
        // label and fileId alone.
        QTest::newRow("app reference never keeps a label")
            << QByteArray(R"({"type":"app_reference","appKey":"gmail","accountId":"a1",)"
                          R"("label":"Work mail","fileId":"f1"})")
            << Part{.type = appRef,
                    .appKey = QStringLiteral("gmail"),
                    .accountId = QStringLiteral("a1")};
        QTest::newRow("app reference, object accountId")
            << QByteArray(R"({"type":"app_reference","appKey":"gmail","accountId":{}})")
            << Part{.type = appRef, .appKey = QStringLiteral("gmail")};
        // The id and the reason would both be accepted under a known type. Under "poll" nothing
        // reads them.
        QTest::newRow("unknown type keeps only its type")
            << withIds(
                   R"({"type":"poll","version":1,"fileId":"f1","requestId":"@lower","reason":"@reason"})")
            << Part{.type = QStringLiteral("poll")};
        // The type text itself is kept as sent, so the capital letter makes this an unknown type
        // and its fileId is not read.
        QTest::newRow("type compared case-sensitively")
            << QByteArray(R"({"type":"File_reference","fileId":"f1"})")
            << Part{.type = QStringLiteral("File_reference")};

        // Unlike the references, request parts are read only at version 1. Without it the part
        // stays, but its id is dropped.
        QTest::newRow("connection request without version")
            << withIds(R"({"type":"connection_request","requestId":"@upper"})")
            << Part{.type = connection};
        // The id is accepted in either case and stored in lower case, so two spellings of one id
        // compare equal.
        QTest::newRow("connection request, version 1, id lowered")
            << withIds(R"({"type":"connection_request","version":1,"requestId":"@upper"})")
            << Part{.type = connection, .requestId = lowerUuid};
        QTest::newRow("connection request, version 2")
            << withIds(R"({"type":"connection_request","version":2,"requestId":"@upper"})")
            << Part{.type = connection};
        // The version must be the number 1. The text "1" does not count, and 1.5 in the next row
        // is not rounded down.
        QTest::newRow("connection request, version as text")
            << withIds(R"({"type":"connection_request","version":"1","requestId":"@upper"})")
            << Part{.type = connection};
        QTest::newRow("connection request, fractional version")
            << withIds(R"({"type":"connection_request","version":1.5,"requestId":"@upper"})")
            << Part{.type = connection};
        QTest::newRow("connection request, null version")
            << withIds(R"({"type":"connection_request","version":null,"requestId":"@upper"})")
            << Part{.type = connection};
        // The braced form is another common way to write a UUID. Only the bare form with hyphens
        // is accepted.
        QTest::newRow("connection request, braced id")
            << withIds(R"({"type":"connection_request","version":1,"requestId":"{@lower}"})")
            << Part{.type = connection};
        QTest::newRow("connection request, numeric id")
            << QByteArray(R"({"type":"connection_request","version":1,"requestId":7})")
            << Part{.type = connection};
        // The key is the same as for a connection request, and the part type decides which field
        // receives the id.
        QTest::newRow("vault request")
            << withIds(R"({"type":"vault_request","version":1,"requestId":"@upper"})")
            << Part{.type = QStringLiteral("vault_request"), .vaultRequestId = lowerUuid};
        QTest::newRow("vault request, id not a UUID")
            << QByteArray(R"({"type":"vault_request","version":1,"requestId":"req-42"})")
            << Part{.type = QStringLiteral("vault_request")};
        QTest::newRow("browser session")
            << withIds(R"({"type":"browser_session","version":1,"sessionId":"@upper"})")
            << Part{.type = QStringLiteral("browser_session"), .sessionId = lowerUuid};
        // The placeholder expands to the 36 characters of the UUID followed by "0". The id has to
        // match as a whole, so a valid beginning is not enough.
        QTest::newRow("browser session, id with trailing junk")
            << withIds(R"({"type":"browser_session","version":1,"sessionId":"@upper0"})")
            << Part{.type = QStringLiteral("browser_session")};
        QTest::newRow("webhook key")
            << withIds(R"({"type":"webhook_key","version":1,"jobId":"@upper"})")
            << Part{.type = QStringLiteral("webhook_key"), .webhookJobId = lowerUuid};
        // The id is valid but stands under the wrong key for this type, so it is not picked up.
        QTest::newRow("webhook key reads only jobId")
            << withIds(R"({"type":"webhook_key","version":1,"requestId":"@upper"})")
            << Part{.type = QStringLiteral("webhook_key")};

        const QString error = QStringLiteral("error");
        const ConversationFailure timeout{ConversationFailure::timeoutProblem,
                                          QStringLiteral("model_not_found"),
                                          QStringLiteral("never")};
        QTest::newRow("error with reason")
            << QByteArray(R"({"type":"error","version":1,"reason":)" + timeoutReason + "}")
            << Part{.type = error, .failure = AssistantErrorPart{timeout}};
        // Version 1 alone is enough for an error part to have a failure. The reason inside is
        // empty, which differs from having no failure at all.
        QTest::newRow("error without reason")
            << QByteArray(R"({"type":"error","version":1})")
            << Part{.type = error, .failure = AssistantErrorPart{}};
        QTest::newRow("error, null reason")
            << QByteArray(R"({"type":"error","version":1,"reason":null})")
            << Part{.type = error, .failure = AssistantErrorPart{}};
        // A reason that cannot be used is dropped, and the failure itself remains. The row with a
        // reason given as text ends the same way.
        QTest::newRow("error, reason of unknown problem type")
            << QByteArray(
                   R"({"type":"error","version":1,"reason":{"type":"urn:x","retry":"never"}})")
            << Part{.type = error, .failure = AssistantErrorPart{}};
        QTest::newRow("error, reason is text")
            << QByteArray(R"({"type":"error","version":1,"reason":"timeout"})")
            << Part{.type = error, .failure = AssistantErrorPart{}};
        // Here the failure is absent, although the reason is good: without version 1 the decoder
        // does not look at it.
        QTest::newRow("error without version")
            << QByteArray(R"({"type":"error","reason":)" + timeoutReason + "}")
            << Part{.type = error};

        const QJsonObject draftObject = VorlaTest::jsonObject(emailDraft);
        const QJsonObject calendarObject = VorlaTest::jsonObject(calendarEvent);
        QTest::newRow("email draft")
            << emailDraft
            << Part{.type = QStringLiteral("email_draft"),
                    .email = EmailDraftPart::fromJson(draftObject).value()};
        // QJsonObject is a value type, so the change affects only this copy and the original draft
        // stays valid for the rows after it.
        QJsonObject noRecipients = draftObject;
        noRecipients.insert(u"to", QJsonArray());
        // An empty recipient list makes the draft fail its checks. The part is left with its type,
        // and the decode as a whole still succeeds.
        QTest::newRow("email draft without recipients")
            << QJsonDocument(noRecipients).toJson() << Part{.type = QStringLiteral("email_draft")};
        QJsonObject draftUnversioned = draftObject;
        draftUnversioned.remove(u"version");
        QTest::newRow("email draft without version") << QJsonDocument(draftUnversioned).toJson()
                                                     << Part{.type = QStringLiteral("email_draft")};
        QTest::newRow("calendar event")
            << calendarEvent
            << Part{.type = QStringLiteral("calendar_event"),
                    .calendar = CalendarEventPart::fromJson(calendarObject).value()};
        // The payload is sound except for its intent, and "remove" is not accepted in a calendar
        // part.
        QJsonObject removal = calendarObject;
        removal.insert(u"intent", QStringLiteral("remove"));
        QTest::newRow("calendar event that removes")
            << QJsonDocument(removal).toJson() << Part{.type = QStringLiteral("calendar_event")};
        // The account id of a calendar payload has to be a UUID. An app reference takes any text
        // for its accountId, as "a1" shows in the rows above.
        QJsonObject badAccount = calendarObject;
        badAccount.insert(u"accountId", QStringLiteral("acct_1"));
        QTest::newRow("calendar event with a malformed account id")
            << QJsonDocument(badAccount).toJson() << Part{.type = QStringLiteral("calendar_event")};
    }
    void partDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(Part, expected);
        const auto decoded = decodePart(json);
        VORLA_VERIFY_DECODED(decoded);
        QCOMPARE(*decoded, expected);

        // Inside a message the part decodes the same way.
        const auto message = decode(messageWithParts('[' + json + ']'));
        QVERIFY(message);
        QCOMPARE(message->conversation->parts->at(0), expected);
    }

    void strictFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");

        // The path is given as plain text and names the member at fault, starting from the
        // message.
        auto row = [](const char* name, const QByteArray& json, Kind kind, const char* path) {
            QTest::newRow(name) << json << kind << QString::fromUtf8(path);
        };
        row("missing id", R"({"direction":"in","text":"","createdAt":"t"})", Kind::KeyNotFound,
            "id");
        row("null direction", R"({"id":"m","direction":null,"text":"","createdAt":"t"})",
            Kind::ValueNotFound, "direction");
        row("numeric text", R"({"id":"m","direction":"in","text":5,"createdAt":"t"})",
            Kind::TypeMismatch, "text");
        row("missing createdAt", R"({"id":"m","direction":"in","text":""})", Kind::KeyNotFound,
            "createdAt");
        // Optional does not mean lenient: sequence may be absent or null, but a value that is
        // present has to be a number.
        row("sequence as text",
            R"({"id":"m","direction":"in","text":"","createdAt":"t","sequence":"4"})",
            Kind::TypeMismatch, "sequence");
        // A fraction is a number, so the type is right and the value is not. That makes it
        // DataCorrupted, whereas text in the same place is a TypeMismatch.
        row("fractional changeSequence",
            R"({"id":"m","direction":"in","text":"","createdAt":"t","changeSequence":4.5})",
            Kind::DataCorrupted, "changeSequence");
        row("conversation as array", messageWith("[]"), Kind::TypeMismatch, "conversation");
        row("missing media", messageWith(R"({"channel":"webchat","revision":1,"deleted":false})"),
            Kind::KeyNotFound, "conversation.media");
        // Media is required even when there is none. A null is not read as an empty list, unlike
        // parts and reactions, where null means absent.
        row("null media",
            messageWith(R"({"channel":"webchat","revision":1,"deleted":false,"media":null})"),
            Kind::ValueNotFound, "conversation.media");
        row("missing channel", messageWith(R"({"revision":1,"deleted":false,"media":[]})"),
            Kind::KeyNotFound, "conversation.channel");
        row("revision as text",
            messageWith(R"({"channel":"webchat","revision":"1","deleted":false,"media":[]})"),
            Kind::TypeMismatch, "conversation.revision");
        row("deleted as text",
            messageWith(R"({"channel":"webchat","revision":1,"deleted":"false","media":[]})"),
            Kind::TypeMismatch, "conversation.deleted");
        // The source id is optional, but a number in its place fails the message and is not
        // treated as absent.
        row("numeric sourceId",
            messageWith(R"({"sourceId":3,"channel":"c","revision":1,"deleted":false,"media":[]})"),
            Kind::TypeMismatch, "conversation.sourceId");
        row("numeric replyTo",
            messageWith(R"({"channel":"c","revision":1,"deleted":false,"media":[],"replyTo":3})"),
            Kind::TypeMismatch, "conversation.replyTo");
        // The path contains the index of the entry, so a defect can be traced to one file in a
        // longer list.
        row("media without mimeType",
            messageWith(R"({"channel":"c","revision":1,"deleted":false,"media":[)"
                        R"({"id":"a","sizeBytes":1,"expiresAt":"t"}]})"),
            Kind::KeyNotFound, "conversation.media[0].mimeType");
        row("media size as text",
            messageWith(R"({"channel":"c","revision":1,"deleted":false,"media":[)"
                        R"({"id":"a","mimeType":"image/png","sizeBytes":"12","expiresAt":"t"}]})"),
            Kind::TypeMismatch, "conversation.media[0].sizeBytes");
        row("numeric media filename",
            messageWith(
                R"({"channel":"c","revision":1,"deleted":false,"media":[)"
                R"({"id":"a","filename":1,"mimeType":"m","sizeBytes":1,"expiresAt":"t"}]})"),
            Kind::TypeMismatch, "conversation.media[0].filename");
        row("reaction without emoji",
            messageWith(R"({"channel":"c","revision":1,"deleted":false,"media":[],)"
                        R"("reactions":[{"author":{"kind":"member"}}]})"),
            Kind::KeyNotFound, "conversation.reactions[0].emoji");
        // The path goes one level deeper, through the author object. The object is there, and only
        // its kind is missing.
        row("reaction author without kind",
            messageWith(R"({"channel":"c","revision":1,"deleted":false,"media":[],)"
                        R"("reactions":[{"author":{},"emoji":"👍"}]})"),
            Kind::KeyNotFound, "conversation.reactions[0].author.kind");
        row("parts as object", messageWithParts("{}"), Kind::TypeMismatch, "conversation.parts");
        row("null part", messageWithParts("[null]"), Kind::ValueNotFound, "conversation.parts[0]");
        // The first part has an unknown type and passes, so the error is reported for index 1. The
        // type is the one member that a part cannot do without.
        row("part without type", messageWithParts(R"([{"type":"poll"},{"fileId":"f1"}])"),
            Kind::KeyNotFound, "conversation.parts[1].type");
        row("part with null type", messageWithParts(R"([{"type":null}])"), Kind::ValueNotFound,
            "conversation.parts[0].type");
        // A numeric type fails the whole message, although other part fields of the wrong type are
        // merely dropped. Without a type nothing says which keys to read.
        row("part with numeric type", messageWithParts(R"([{"type":1,"version":1}])"),
            Kind::TypeMismatch, "conversation.parts[0].type");
    }
    void strictFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const auto decoded = decode(json);
        // The slot must end here if the decode succeeded, because error() may be read only on a
        // failure.
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
        QCOMPARE(decoded.error().path, path);
    }

    void absentAndEmptyDiffer()
    {
        // A null list becomes no value and "[]" becomes an empty list. The two must not be merged,
        // because the encoder writes the empty list and leaves the absent one out.
        const auto nullParts = decode(messageWithParts("null"));
        const auto emptyParts = decode(messageWithParts("[]"));
        QVERIFY(nullParts && emptyParts);
        QCOMPARE(nullParts->conversation->parts, std::nullopt);
        QCOMPARE(emptyParts->conversation->parts, std::optional<QList<Part>>(QList<Part>{}));
        // Equality has to see the difference as well, otherwise a comparison of messages would
        // hide it.
        QVERIFY(*nullParts != *emptyParts);

        const auto noReactions = decode(messageWith(
            R"({"channel":"c","revision":1,"deleted":false,"media":[],"reactions":null})"));
        const auto emptyReactions = decode(messageWith(
            R"({"channel":"c","revision":1,"deleted":false,"media":[],"reactions":[]})"));
        QVERIFY(noReactions && emptyReactions);
        QVERIFY(*noReactions != *emptyReactions);

        // For the optional members of the message itself, null means the same as a missing key.
        const auto nullOptionals =
            decode(R"({"id":"m","direction":"in","text":"","createdAt":"t","sequence":null,)"
                   R"("conversation":null,"changeSequence":null})");
        QVERIFY(nullOptionals);
        QCOMPARE(nullOptionals->sequence, std::nullopt);
        QCOMPARE(nullOptionals->conversation, std::nullopt);
        QCOMPARE(nullOptionals->changeSequence, std::nullopt);
    }

    void integersAreExact()
    {
        // The first number is the largest qint64. The second is -(2^53 + 1), which a double cannot
        // hold: a detour through one would give -9007199254740992.
        const auto decoded =
            decode(R"({"id":"m","direction":"in","text":"","createdAt":"t",)"
                   R"("sequence":9223372036854775807,"changeSequence":-9007199254740993})");
        QVERIFY(decoded);
        QCOMPARE(decoded->sequence, std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(decoded->changeSequence, std::optional<qint64>(-Q_INT64_C(9007199254740993)));
        // Encoding must keep the integers exact too, not only decoding.
        QCOMPARE(roundTrip(*decoded), *decoded);
    }

    void flags_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("inbound");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("in, no record")
            << QByteArray(R"({"id":"m","direction":"in","text":"","createdAt":"t"})") << true
            << false;
        // Only the exact lower-case "in" counts as inbound. Any other spelling decodes without an
        // error and is treated as not inbound.
        QTest::newRow("IN") << QByteArray(
                                   R"({"id":"m","direction":"IN","text":"","createdAt":"t"})")
                            << false << false;
        QTest::newRow("In") << QByteArray(
                                   R"({"id":"m","direction":"In","text":"","createdAt":"t"})")
                            << false << false;
        // The record's flag decides, and the direction plays no part in it. The next row differs
        // only in that flag.
        QTest::newRow("out, deleted")
            << messageWith(R"({"channel":"c","revision":2,"deleted":true,"media":[]})") << false
            << true;
        QTest::newRow("out, kept")
            << messageWith(R"({"channel":"c","revision":2,"deleted":false,"media":[]})") << false
            << false;
    }
    void flags()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, inbound);
        QFETCH(bool, deleted);
        const auto decoded = decode(json);
        QVERIFY(decoded);
        QCOMPARE(decoded->isInbound(), inbound);
        QCOMPARE(decoded->isDeleted(), deleted);
    }

    void roundTripsOfFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const char* name : {"assistant_message", "member_message", "voice_message",
                                 "rejected_payloads", "deleted_message"})
            QTest::newRow(name) << QStringLiteral("chat/%1.json").arg(QLatin1StringView(name));
    }
    void roundTripsOfFixtures()
    {
        QFETCH(QString, fixture);
        const auto decoded = ChatMessage::fromJson(VorlaTest::fixtureObject(fixture));
        QVERIFY(decoded);
        // The comparison is between two decoded messages and not with the fixture text. For the
        // rejected payloads the first decode already dropped what failed, so only the remaining
        // content has to survive.
        const auto again = roundTrip(*decoded);
        VORLA_VERIFY_DECODED(again);
        QCOMPARE(*again, *decoded);

        // Through the wire text as well.
        const QByteArray text = QJsonDocument(decoded->toJson()).toJson(QJsonDocument::Compact);
        // The object is serialized and parsed again, so escaping and number formatting are covered
        // as well.
        const auto fromText = decodeBody<ChatMessage>(text);
        QVERIFY(fromText);
        QCOMPARE(*fromText, *decoded);
    }

    void partRoundTrips_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<Part>("expected");
        const auto draft = EmailDraftPart::fromJson(VorlaTest::jsonObject(emailDraft)).value();
        const auto calendar =
            CalendarEventPart::fromJson(VorlaTest::jsonObject(calendarEvent)).value();
        const ConversationFailure policy{ConversationFailure::policyProblem,
                                         QStringLiteral("insufficient_credits"),
                                         QStringLiteral("safe_before_response")};

        // For parts that keep everything they hold. The two rows at the end pass different values,
        // because there the decoder drops or moves a field.
        auto same = [](const char* name, const Part& part) { QTest::newRow(name) << part << part; };
        same("file reference", Part{.type = QStringLiteral("file_reference"),
                                    .fileId = QStringLiteral("f"),
                                    .label = QStringLiteral("l")});
        same("app reference", Part{.type = QStringLiteral("app_reference"),
                                   .appKey = QStringLiteral("k"),
                                   .accountId = QStringLiteral("a")});
        same("connection request",
             Part{.type = QStringLiteral("connection_request"), .requestId = lowerUuid});
        // The id is written under "requestId" and comes back into vaultRequestId, because the type
        // is read first.
        same("vault request",
             Part{.type = QStringLiteral("vault_request"), .vaultRequestId = lowerUuid});
        same("browser session",
             Part{.type = QStringLiteral("browser_session"), .sessionId = lowerUuid});
        same("webhook key", Part{.type = QStringLiteral("webhook_key"), .webhookJobId = lowerUuid});
        same("email draft", Part{.type = QStringLiteral("email_draft"), .email = draft});
        same("calendar event",
             Part{.type = QStringLiteral("calendar_event"), .calendar = calendar});
        same("error with reason",
             Part{.type = QStringLiteral("error"), .failure = AssistantErrorPart{policy}});
        // The failure has to come back as present but empty. It survives because version 1 is
        // written even when there is no reason.
        same("error without reason",
             Part{.type = QStringLiteral("error"), .failure = AssistantErrorPart{}});
        same("unknown", Part{.type = QStringLiteral("poll")});

        // Fields that the type does not read are not kept.
        QTest::newRow("app reference with a label")
            << Part{.type = QStringLiteral("app_reference"),
                    .label = QStringLiteral("Work"),
                    .appKey = QStringLiteral("gmail")}
            << Part{.type = QStringLiteral("app_reference"), .appKey = QStringLiteral("gmail")};
        // Encoding has one key for both ids and prefers requestId, so lowerUuid is written.
        // Decoding a vault request puts that value into vaultRequestId, and otherUuid is lost.
        QTest::newRow("vault request holding both ids")
            << Part{.type = QStringLiteral("vault_request"),
                    .requestId = lowerUuid,
                    .vaultRequestId = otherUuid}
            << Part{.type = QStringLiteral("vault_request"), .vaultRequestId = lowerUuid};
    }
    void partRoundTrips()
    {
        QFETCH(Part, part);
        QFETCH(Part, expected);
        const auto decoded = Part::fromJson(part.toJson());
        QVERIFY(decoded);
        QCOMPARE(*decoded, expected);
    }

    void partEncoding_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("type only")
            << Part{.type = QStringLiteral("poll")} << QByteArray(R"({"type":"poll"})");
        // The encoder writes each field that is set, whatever the type, so a file reference goes
        // out with app keys. Dropping fields that do not belong to the type is left to decoding.
        QTest::newRow("references carry no version")
            << Part{.type = QStringLiteral("file_reference"),
                    .fileId = QStringLiteral("f"),
                    .label = QStringLiteral("l"),
                    .appKey = QStringLiteral("k"),
                    .accountId = QStringLiteral("a")}
            << QByteArray(R"({"type":"file_reference","fileId":"f","label":"l","appKey":"k",)"
                          R"("accountId":"a"})");
        QTest::newRow("request id")
            << Part{.type = QStringLiteral("connection_request"), .requestId = lowerUuid}
            << withIds(R"({"type":"connection_request","version":1,"requestId":"@lower"})");
        // The field name is internal. On the wire the id has the same key as that of a connection
        // request.
        QTest::newRow("vault id under requestId")
            << Part{.type = QStringLiteral("vault_request"), .vaultRequestId = otherUuid}
            << withIds(R"({"type":"vault_request","version":1,"requestId":"@other"})");
        // Both ids compete for one key, and requestId wins even though the type is a vault
        // request.
        QTest::newRow("requestId preferred over vault id")
            << Part{.type = QStringLiteral("vault_request"),
                    .requestId = lowerUuid,
                    .vaultRequestId = otherUuid}
            << withIds(R"({"type":"vault_request","version":1,"requestId":"@lower"})");
        QTest::newRow("session id")
            << Part{.type = QStringLiteral("browser_session"), .sessionId = lowerUuid}
            << withIds(R"({"type":"browser_session","version":1,"sessionId":"@lower"})");
        QTest::newRow("job id") << Part{.type = QStringLiteral("webhook_key"),
                                        .webhookJobId = lowerUuid}
                                << withIds(
                                       R"({"type":"webhook_key","version":1,"jobId":"@lower"})");
        // The version must be written here, because decoding recognises a failure by it. The
        // reason key is left out and not written as null.
        QTest::newRow("failure without reason")
            << Part{.type = QStringLiteral("error"), .failure = AssistantErrorPart{}}
            << QByteArray(R"({"type":"error","version":1})");
        // The code is left empty and does not appear in the encoded reason.
        QTest::newRow("failure with reason")
            << Part{.type = QStringLiteral("error"),
                    .failure = AssistantErrorPart{ConversationFailure{
                        ConversationFailure::limitProblem, {}, QStringLiteral("backoff")}}}
            << QByteArray(R"({"type":"error","version":1,"reason":{)"
                          R"("type":"urn:skelvane:ai-gateway:problem:limit","retry":"backoff"}})");
    }
    void partEncoding()
    {
        QFETCH(Part, part);
        QFETCH(QByteArray, json);
        // Objects are compared and not text, so neither key order nor spacing matters.
        QCOMPARE(part.toJson(), VorlaTest::jsonObject(json));
    }

    void payloadsEncodeIntoThePartObject()
    {
        // The payload's members are written next to "type" in the part object and not under a key
        // of their own, which is the layout that decoding expects.
        const QJsonObject draftPart = decodePart(emailDraft)->toJson();
        QCOMPARE(draftPart.value(u"version"), QJsonValue(1));
        // The draft was given in upper case. The payload decoder lowers the id, so the encoded
        // form differs from the input.
        QCOMPARE(draftPart.value(u"accountId"),
                 QJsonValue(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301")));
        QCOMPARE(draftPart.value(u"subject"), QJsonValue(QStringLiteral("Re: Design review")));
        // The input has no "cc". The encoder still writes the list, so an absent list of this kind
        // comes back as an array.
        QVERIFY(draftPart.value(u"cc").isArray());
        QVERIFY(!draftPart.contains(u"requestId"));

        const QJsonObject calendarPart = decodePart(calendarEvent)->toJson();
        QCOMPARE(calendarPart.value(u"type"), QJsonValue(QStringLiteral("calendar_event")));
        QCOMPARE(calendarPart.value(u"version"), QJsonValue(1));
        QCOMPARE(calendarPart.value(u"view"), QJsonValue(QStringLiteral("event")));
        QVERIFY(calendarPart.value(u"event").isObject());
        // As with "cc" above, the array is written although the input has no "changes".
        QVERIFY(calendarPart.value(u"changes").isArray());

        // A draft that failed its checks leaves nothing behind to encode.
        QJsonObject noRecipients = VorlaTest::jsonObject(emailDraft);
        noRecipients.insert(u"to", QJsonArray());
        // The version is gone as well, because it is written along with a payload or an id and
        // here neither is left.
        QCOMPARE(Part::fromJson(noRecipients)->toJson(),
                 VorlaTest::jsonObject(R"({"type":"email_draft"})"));
    }

    void messageEncoding()
    {
        // The values go by position, and the last three are sequence, record and change sequence.
        // Absent ones must leave no key behind, not even a null, while the empty text is still
        // written.
        const ChatMessage bare{QStringLiteral("m"), QStringLiteral("in"), QString(),
                               QStringLiteral("t"), std::nullopt,         std::nullopt,
                               std::nullopt};
        QCOMPARE(bare.toJson(),
                 VorlaTest::jsonObject(R"({"id":"m","direction":"in","text":"","createdAt":"t"})"));

        // Also filled by position, so a change in the order of the members would move these
        // values. The empty media list is written, since decoding requires the key, and the absent
        // parts and reactions are not.
        Conversation record{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("webchat"), 7,
                            true,         {},           std::nullopt};
        QCOMPARE(record.toJson(),
                 VorlaTest::jsonObject(
                     R"({"channel":"webchat","revision":7,"deleted":true,"media":[]})"));
        // From here an empty list is set instead of an absent one, so "parts" must now appear as
        // "[]".
        record.parts = QList<Part>{};
        record.reactions =
            QList<Reaction>{Reaction{{QStringLiteral("member")}, QStringLiteral("👍")}};
        record.sourceId = QStringLiteral("s");
        record.replyTo = QStringLiteral("r");
        // The media entry has no filename, and the expected JSON has no such key.
        record.media = {Media{QStringLiteral("a"), std::nullopt, QStringLiteral("audio/wav"), 12,
                              QStringLiteral("e")}};
        QCOMPARE(
            record.toJson(),
            VorlaTest::jsonObject(
                R"({"parts":[],"reactions":[{"author":{"kind":"member"},"emoji":"👍"}],"sourceId":"s","channel":"webchat",)"
                R"("revision":7,"deleted":true,"replyTo":"r",)"
                R"("media":[{"id":"a","mimeType":"audio/wav","sizeBytes":12,"expiresAt":"e"}]})"));

        // Sequence 5 and change sequence 9 differ, so a mix-up of the two would be noticed in the
        // checks below.
        const ChatMessage full{QStringLiteral("m"),
                               QStringLiteral("out"),
                               QStringLiteral("x"),
                               QStringLiteral("t"),
                               5,
                               record,
                               9};
        const QJsonObject encoded = full.toJson();
        QCOMPARE(encoded.value(u"sequence"), QJsonValue(5));
        QCOMPARE(encoded.value(u"changeSequence"), QJsonValue(9));
        // The record inside the message is encoded exactly as it is on its own, so the checks
        // above hold for the nested form too.
        QCOMPARE(encoded.value(u"conversation").toObject(), record.toJson());
        QCOMPARE(roundTrip(full), full);
    }
};

// Runs the slots with a core application and no GUI. The include below supplies the meta-object
// code for the class defined here.
QTEST_GUILESS_MAIN(TestChatMessage)
#include "tst_chat_message.moc"
