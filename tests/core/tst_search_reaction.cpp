/*
 * Checks the decoding of search pages and reaction responses, the JSON written for a reaction
 * change, and the conversion of a decoded reaction message into a ChatMessage. Two helpers build
 * valid objects; the failure tables change one member at a time, so an error can come from that
 * member alone. Each rejection is checked by its kind and by the path to the faulty member. A
 * reaction message goes through two steps: fromJson() gathers the flat members into a
 * conversation, then chatMessageFromReaction() maps the result to the chat form.
 */
#include "wire/ConversationSearch.h"
#include "wire/MessageReaction.h"

#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;
using VorlaTest::jsonObject;
using VorlaTest::withMember;

// Lets Kind be a column type for addColumn() and QFETCH. The macro specialises a Qt template, so
// it has to stand outside any namespace and use the full name.
Q_DECLARE_METATYPE(VorlaCore::DecodeError::Kind)

namespace {

// Carries two members the decoder must pass over: "score" in the first hit and the camel-case
// "nextCursor".
QJsonObject searchPage()
{
    return jsonObject(R"({"hits":[{"id":"h1","author":"member","text":"the plan","score":3},
                                  {"id":"h2","author":"assistant","text":"a plan"}],
                          "degraded":["semantic"],"next_cursor":"c2","nextCursor":"ignored"})");
}

// A reaction message: the conversation's members stand in the message object itself.
QJsonObject reactionMessage()
{
    return jsonObject(R"({"id":"m1","direction":"out","text":"Done.","occurredAt":1718000000.75,
                          "position":42,"channel":"webchat","revision":3,"deleted":false,
                          "media":[],"sourceId":"s1",
                          "reactions":[{"author":{"kind":"member"},"emoji":"👍"}]})");
}

} // namespace

class TestSearchReaction : public QObject {
    Q_OBJECT
private slots:
    void searchPageDecodes()
    {
        const auto page = ConversationSearch::fromJson(searchPage());
        QVERIFY(page);
        // Hits are compared as a list, so their order in the page must be kept.
        QCOMPARE(page->hits, (QList<ConversationSearch::Hit>{{"h1", "member", "the plan"},
                                                             {"h2", "assistant", "a plan"}}));
        QCOMPARE(page->degraded, QStringList{"semantic"});
        QCOMPARE(page->next_cursor, QStringLiteral("c2"));
    }

    void searchCursorAbsent_data()
    {
        // Undefined stands for a member that is not there, Null for one that is there without a
        // value; both must read as no cursor.
        QTest::addColumn<QJsonValue>("cursor");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void searchCursorAbsent()
    {
        QFETCH(QJsonValue, cursor);
        // "nextCursor" stays in the page: only "next_cursor" is read.
        const auto page =
            ConversationSearch::fromJson(withMember(searchPage(), u"next_cursor", cursor));
        QVERIFY(page);
        QCOMPARE(page->next_cursor, std::nullopt);
    }

    // Both lists may be empty but not missing: the rejection rows below show that leaving either
    // out is an error.
    void emptySearchPage()
    {
        const auto page = ConversationSearch::fromJson(jsonObject(R"({"hits":[],"degraded":[]})"));
        QVERIFY(page);
        QVERIFY(page->hits.isEmpty());
        QVERIFY(page->degraded.isEmpty());
        QCOMPARE(page->next_cursor, std::nullopt);
    }

    // The three kinds separate the causes: KeyNotFound for an absent member, ValueNotFound for
    // null where a value is required, and TypeMismatch for a value of another type.
    void searchRejects_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        const QJsonValue missing(QJsonValue::Undefined);
        QTest::newRow("no hits") << QStringLiteral("hits") << missing << Kind::KeyNotFound
                                 << "hits";
        QTest::newRow("no degraded")
            << QStringLiteral("degraded") << missing << Kind::KeyNotFound << "degraded";
        QTest::newRow("null degraded") << QStringLiteral("degraded") << QJsonValue(QJsonValue::Null)
                                       << Kind::ValueNotFound << "degraded";
        // The first element is a valid string, so the path has to name index 1 and not just the
        // list.
        QTest::newRow("degraded holds a number")
            << QStringLiteral("degraded") << QJsonValue(QJsonArray{"a", 1}) << Kind::TypeMismatch
            << "degraded[1]";
        QTest::newRow("hit without author")
            << QStringLiteral("hits[1].author") << missing << Kind::KeyNotFound << "hits[1].author";
        QTest::newRow("hit without id")
            << QStringLiteral("hits[0].id") << missing << Kind::KeyNotFound << "hits[0].id";
        QTest::newRow("numeric hit text") << QStringLiteral("hits[0].text") << QJsonValue(1)
                                          << Kind::TypeMismatch << "hits[0].text";
        // The cursor may be absent or null, yet a value of the wrong type still fails instead of
        // being read as absent.
        QTest::newRow("numeric cursor") << QStringLiteral("next_cursor") << QJsonValue(2)
                                        << Kind::TypeMismatch << "next_cursor";
    }
    void searchRejects()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const auto page = ConversationSearch::fromJson(withMember(searchPage(), member, value));
        QVERIFY(!page);
        QCOMPARE(page.error().kind, kind);
        QCOMPARE(page.error().path, path);
    }

    // Taking a reaction away is written as an explicit null: "emoji" must stay in the object,
    // unlike optional members that are left out. The keys come out sorted because QJsonObject
    // keeps them so.
    void mutationBody_data()
    {
        QTest::addColumn<std::optional<QString>>("emoji");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("with emoji")
            << std::optional<QString>(QStringLiteral("👍"))
            << QByteArray(
                   R"({"emoji":"👍","expectedRevision":9007199254740993,"kind":"message.reaction","operationId":"op-1"})");
        QTest::newRow("without emoji")
            << std::optional<QString>()
            << QByteArray(
                   R"({"emoji":null,"expectedRevision":9007199254740993,"kind":"message.reaction","operationId":"op-1"})");
    }
    void mutationBody()
    {
        QFETCH(std::optional<QString>, emoji);
        QFETCH(QByteArray, json);
        // A revision above 2^53 must survive as an integer, not a rounded double.
        const MessageReactionMutation mutation{"op-1", 9007199254740993, emoji};
        // Comparing the written bytes shows each digit. 9007199254740993 is 2^53 + 1, which a
        // double cannot hold; it would come out as 9007199254740992.
        QCOMPARE(QJsonDocument(mutation.toJson()).toJson(QJsonDocument::Compact), json);
    }

    void reactionMessageDecodesAndConverts()
    {
        // The message is wrapped in a response here, so this also covers the outer object with
        // "current" left out.
        const auto response =
            ReactionResponse::fromJson(QJsonObject{{"message", reactionMessage()}});
        QVERIFY(response);
        QVERIFY(response->message);
        QCOMPARE(response->current, std::nullopt);
        const ReactionResponse::Message& m = *response->message;
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.direction, QStringLiteral("out"));
        QCOMPARE(m.text, QStringLiteral("Done."));
        QCOMPARE(m.occurredAt, 1718000000.75);
        QCOMPARE(m.position, 42);
        // Channel, revision, source and reactions stand beside "id" in the JSON but are found
        // under conversation after decoding.
        QCOMPARE(m.conversation.channel, QStringLiteral("webchat"));
        QCOMPARE(m.conversation.revision, 3);
        QCOMPARE(m.conversation.sourceId, QStringLiteral("s1"));
        // A failed QCOMPARE leaves the test function, so the size check also guards the at(0) that
        // follows.
        QCOMPARE(m.conversation.reactions->size(), 1);
        QCOMPARE(m.conversation.reactions->at(0).emoji, QStringLiteral("👍"));

        // The whole message is compared, so a field the conversion fills unexpectedly shows up as
        // well. Position becomes sequence, and the time in seconds becomes the createdAt text.
        ChatMessage expected;
        expected.id = "m1";
        expected.direction = "out";
        expected.text = "Done.";
        expected.createdAt = "2024-06-10T06:13:20Z"; // the fraction dropped
        expected.sequence = 42;
        expected.conversation = m.conversation;
        QCOMPARE(chatMessageFromReaction(m), expected);
        // A reaction message has no change sequence to give, so the field must stay absent rather
        // than take the position.
        QCOMPARE(chatMessageFromReaction(m).changeSequence, std::nullopt);
    }

    // Either member may be null or missing, and both mean absent. Even an empty object decodes, so
    // a caller must check which of the two it got before using one.
    void conflictCarriesCurrent()
    {
        const auto response = ReactionResponse::fromJson(
            QJsonObject{{"current", reactionMessage()}, {"message", QJsonValue::Null}});
        QVERIFY(response);
        QCOMPARE(response->message, std::nullopt);
        QVERIFY(response->current);
        QCOMPARE(response->current->id, QStringLiteral("m1"));

        const auto empty = ReactionResponse::fromJson(QJsonObject{});
        QVERIFY(empty);
        QCOMPARE(empty->message, std::nullopt);
        QCOMPARE(empty->current, std::nullopt);
    }

    // Whole seconds are found by rounding down, not towards zero. The value -0.5 therefore falls
    // in the last second of 1969, where cutting off the fraction would give the epoch itself, and
    // .999 does not move on to the next second.
    void createdAtText_data()
    {
        QTest::addColumn<double>("occurredAt");
        QTest::addColumn<QString>("createdAt");
        QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00Z";
        QTest::newRow("fraction dropped") << 1718000000.999 << "2024-06-10T06:13:20Z";
        QTest::newRow("before the epoch") << -0.5 << "1969-12-31T23:59:59Z";
        QTest::newRow("leap day") << 951782400.0 << "2000-02-29T00:00:00Z";
        // This is the highest second that still fits; the next one would need a five-digit year.
        QTest::newRow("last four-digit year") << 253402300799.0 << "9999-12-31T23:59:59Z";
        // Beyond the four-digit years the text stays at the edge rather than overflowing.
        QTest::newRow("enormous") << 1e300 << "9999-12-31T23:59:59Z";
        // In C++ converting a double to an integer type that cannot hold it is undefined, so the
        // value has to be limited before the conversion, not after it.
        QTest::newRow("enormously negative") << -1e300 << "0001-01-01T00:00:00Z";
    }
    void createdAtText()
    {
        QFETCH(double, occurredAt);
        QFETCH(QString, createdAt);
        // Nothing but the time is set, as createdAt must not depend on the other members.
        ReactionResponse::Message m;
        m.occurredAt = occurredAt;
        QCOMPARE(chatMessageFromReaction(m).createdAt, createdAt);
    }

    // The decoded message keeps "no text" apart from empty text, but the chat form ends up with an
    // empty string for both.
    void textAbsentConvertsToEmpty_data()
    {
        QTest::addColumn<QJsonValue>("text");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void textAbsentConvertsToEmpty()
    {
        QFETCH(QJsonValue, text);
        const auto m =
            ReactionResponse::Message::fromJson(withMember(reactionMessage(), u"text", text));
        QVERIFY(m);
        QCOMPARE(m->text, std::nullopt);
        const ChatMessage converted = chatMessageFromReaction(*m);
        QVERIFY(converted.text.isEmpty());
    }

    // Members are named relative to the message, while the expected paths start with "message."
    // because decoding begins at the response around it.
    void reactionRejects_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        const QJsonValue missing(QJsonValue::Undefined);
        QTest::newRow("no id") << "id" << missing << Kind::KeyNotFound << "message.id";
        QTest::newRow("no occurredAt")
            << "occurredAt" << missing << Kind::KeyNotFound << "message.occurredAt";
        QTest::newRow("textual occurredAt")
            << "occurredAt" << QJsonValue("0") << Kind::TypeMismatch << "message.occurredAt";
        // 1.5 is a number, so the type is right, but it is no whole position; hence DataCorrupted
        // and not TypeMismatch.
        QTest::newRow("fractional position")
            << "position" << QJsonValue(1.5) << Kind::DataCorrupted << "message.position";
        QTest::newRow("numeric text")
            << "text" << QJsonValue(1) << Kind::TypeMismatch << "message.text";
        // The path is that of the flat JSON, without "conversation", although the value would be
        // stored there.
        QTest::newRow("no channel")
            << "channel" << missing << Kind::KeyNotFound << "message.channel";
        QTest::newRow("no media") << "media" << missing << Kind::KeyNotFound << "message.media";
        QTest::newRow("null deleted") << "deleted" << QJsonValue(QJsonValue::Null)
                                      << Kind::ValueNotFound << "message.deleted";
    }
    void reactionRejects()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        // A message that is present but broken must fail the whole response; it may not be dropped
        // as if it were absent.
        const auto response = ReactionResponse::fromJson(
            QJsonObject{{"message", withMember(reactionMessage(), member, value)}});
        QVERIFY(!response);
        QCOMPARE(response.error().kind, kind);
        QCOMPARE(response.error().path, path);
    }

    // Moves all but five members into a "conversation" object and expects a refusal, which shows
    // that the nested form is not accepted as a second way to write a message.
    void nestedConversationFails()
    {
        // Kept in a variable because begin() and end() must belong to the same object; two calls
        // of the helper would give two.
        const QJsonObject flat = reactionMessage();
        QJsonObject conversation;
        QJsonObject nested;
        for (auto it = flat.begin(); it != flat.end(); ++it) {
            const bool own =
                QStringList{"id", "direction", "text", "occurredAt", "position"}.contains(it.key());
            (own ? nested : conversation).insert(it.key(), it.value());
        }
        nested.insert("conversation", conversation);
        const auto m = ReactionResponse::Message::fromJson(nested);
        QVERIFY(!m);
        QCOMPARE(m.error().kind, Kind::KeyNotFound);
        // Other required members such as "media" are out of place too, but "channel" is the one
        // reported. The path has no prefix since decoding starts at the message.
        QCOMPARE(m.error().path, QStringLiteral("channel"));
    }

    // Starts from bytes instead of a ready object, so parsing is covered too. An array at the top
    // level is valid JSON but must be refused.
    void decodesFromBody()
    {
        const QByteArray body = QJsonDocument(QJsonObject{{"message", reactionMessage()}}).toJson();
        const auto response = decodeBody<ReactionResponse>(body);
        QVERIFY(response);
        QVERIFY(response->message);
        QVERIFY(!decodeBody<ConversationSearch>("[]"));
    }
};

QTEST_GUILESS_MAIN(TestSearchReaction)
#include "tst_search_reaction.moc"
