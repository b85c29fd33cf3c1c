/*
 * Tests how a page of chat history is decoded and how incoming messages are merged into a held
 * list. The page tests feed fixtures and inline JSON to decodeBody and compare either the decoded
 * values or the kind and path of the error. The merge tests build both lists with the Msg helper,
 * pass them to mergeChatHistory and compare the result as "id:copy" strings, so a single row shows
 * the order of the result and which copy of each id was kept.
 */
#include "wire/ChatHistory.h"

#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;

// The merge and malformed-page tables use these types as columns, and Qt Test moves column values
// around by their meta type.
Q_DECLARE_METATYPE(QList<VorlaCore::ChatMessage>)
Q_DECLARE_METATYPE(VorlaCore::DecodeError::Kind)

namespace {

// QVERIFY2 takes a plain char pointer, so the bytes live in a static that outlasts the call. The
// next call for the same T overwrites them, so the pointer is good only until then. A successful
// decode gives an empty text, because error() may be read only on a failure.
template <typename T>
const char* why(const Decoded<T>& decoded)
{
    static QByteArray text;
    text = decoded ? QByteArray() : decoded.error().description().toUtf8();
    return text.constData();
}

// A message built in the words of a merge case. The text names the copy ("held", "new"),
// so that a result shows which copy of an id won.
struct Msg {
    ChatMessage m;

    // All messages start with the same creation time and no sequence, so rows that set neither are
    // ordered by id alone.
    Msg(const QString& id, const char* copy)
    {
        m.id = id;
        m.direction = QStringLiteral("out");
        m.text = QString::fromUtf8(copy);
        m.createdAt = QStringLiteral("2024-05-16T09:00:00Z");
    }
    Msg& seq(qint64 sequence)
    {
        m.sequence = sequence;
        return *this;
    }
    Msg& at(const char* createdAt)
    {
        m.createdAt = QString::fromUtf8(createdAt);
        return *this;
    }
    // A conversation record on the web chat channel with this revision.
    Msg& rev(qint64 revision)
    {
        // The record is created only once. A later call changes the revision and leaves the
        // deleted flag, source and channel as they were.
        if (!m.conversation) {
            m.conversation = ChatMessage::Conversation{};
            m.conversation->channel = QStringLiteral("webchat");
        }
        m.conversation->revision = revision;
        return *this;
    }
    Msg& change(qint64 changeSequence)
    {
        m.changeSequence = changeSequence;
        return *this;
    }
    Msg& deleted()
    {
        // Going through rev() makes sure that a record exists before the flag is set. A revision
        // set earlier is kept, so rev(2).deleted() stays at 2, while deleted() alone gives
        // revision 1.
        rev(m.conversation ? m.conversation->revision : 1);
        m.conversation->deleted = true;
        return *this;
    }
    Msg& source(const QString& sourceId, const char* channel = "webchat")
    {
        // As in deleted(), this creates the record if needed. It must come before the channel is
        // set, because a new record starts out as "webchat".
        rev(m.conversation ? m.conversation->revision : 1);
        m.conversation->sourceId = sourceId;
        m.conversation->channel = QString::fromUtf8(channel);
        return *this;
    }
    // The implicit conversion lets a chain such as msg("a").seq(1) stand directly in a braced list
    // of ChatMessage.
    operator ChatMessage() const { return m; }
};

Msg msg(const char* id, const char* copy = "")
{
    return Msg(QString::fromUtf8(id), copy);
}

// "id:copy" for each message, in order.
QStringList summary(const QList<ChatMessage>& messages)
{
    // Only id and text go into the summary. Differences in other fields do not show here, which is
    // why mergeKeepsWholeMessages compares complete messages.
    QStringList out;
    for (const ChatMessage& m : messages)
        out << m.id + u':' + m.text;
    return out;
}

} // namespace

class TestChatHistory : public QObject {
    Q_OBJECT
private slots:
    void page()
    {
        const auto page =
            decodeBody<ChatHistory>(VorlaTest::fixtureBytes(QStringLiteral("history/page.json")));
        QVERIFY2(page, why(page));
        QCOMPARE(page->messages.size(), 4);
        // The second message of the page equals the fixture decoded on its own, so a message reads
        // the same inside a page as outside it.
        QCOMPARE(page->messages.at(1),
                 ChatMessage::fromJson(
                     VorlaTest::fixtureObject(QStringLiteral("chat/assistant_message.json")))
                     .value());
        QVERIFY(page->messages.at(2).isDeleted());
        QCOMPARE(page->nextCursor,
                 std::optional<QString>(QStringLiteral("c_4181_eyJiZWZvcmUiOjQxODF9")));

        const auto last = decodeBody<ChatHistory>(
            VorlaTest::fixtureBytes(QStringLiteral("history/last_page.json")));
        QVERIFY2(last, why(last));
        QVERIFY(last->messages.isEmpty());
        QCOMPARE(last->nextCursor, std::nullopt);

        // The cursor key may be missing altogether, which means the same as having no cursor. The
        // messages key may not, as the first malformed row shows.
        const auto noCursor = decodeBody<ChatHistory>(R"({"messages":[]})");
        QVERIFY(noCursor);
        QCOMPARE(noCursor->nextCursor, std::nullopt);
    }

    void malformedPages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");

        const QJsonObject page = VorlaTest::fixtureObject(QStringLiteral("history/page.json"));
        auto row = [](const char* name, const QByteArray& body, Kind kind, const char* path) {
            QTest::newRow(name) << body << kind << QString::fromUtf8(path);
        };
        // Replaces one member of the good page, so each such row has a single defect. An Undefined
        // value takes the member out, hence the KeyNotFound rows below.
        auto edited = [&](QStringView path, const QJsonValue& value) {
            return QJsonDocument(VorlaTest::withMember(page, path, value)).toJson();
        };
        // A missing key, a null and a value of the wrong type are three different error kinds,
        // even for the same path.
        row("no messages", R"({"nextCursor":"c"})", Kind::KeyNotFound, "messages");
        row("null messages", R"({"messages":null})", Kind::ValueNotFound, "messages");
        row("messages as object", R"({"messages":{}})", Kind::TypeMismatch, "messages");
        row("numeric cursor", R"({"messages":[],"nextCursor":4})", Kind::TypeMismatch,
            "nextCursor");
        row("message without direction", edited(u"messages[1].direction", QJsonValue::Undefined),
            Kind::KeyNotFound, "messages[1].direction");
        row("message whose record lacks media",
            edited(u"messages[3].conversation.media", QJsonValue::Undefined), Kind::KeyNotFound,
            "messages[3].conversation.media");
        // A null element is not skipped. It fails the whole page and is reported under its index.
        row("null message", R"({"messages":[null]})", Kind::ValueNotFound, "messages[0]");
        // Errors about the body as a whole carry an empty path.
        row("page is an array", "[]", Kind::TypeMismatch, "");
        // The cut leaves the JSON unclosed, so parsing fails before any member is looked up. The
        // row relies on the fixture being longer than 900 bytes.
        row("truncated page",
            VorlaTest::fixtureBytes(QStringLiteral("history/page.json")).left(900),
            Kind::DataCorrupted, "");
    }
    void malformedPages()
    {
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const auto page = decodeBody<ChatHistory>(body);
        QVERIFY(!page);
        QCOMPARE(page.error().kind, kind);
        QCOMPARE(page.error().path, path);
    }

    void merge_data()
    {
        QTest::addColumn<QList<ChatMessage>>("current");
        QTest::addColumn<QList<ChatMessage>>("incoming");
        QTest::addColumn<QStringList>("expected");

        using L = QList<ChatMessage>;
        auto row = [](const char* name, const L& current, const L& incoming,
                      const QStringList& expected) {
            QTest::newRow(name) << current << incoming << expected;
        };

        // Duplicates and empty sides
        row("nothing incoming: last duplicate kept, display order",
            {msg("a", "first").seq(2), msg("b").seq(1), msg("a", "second").seq(2)}, {},
            {"b:", "a:second"});
        // The messages with sequences 1 and 3 come first in that order, and "p", which has no
        // sequence, goes last whatever its creation time.
        row("nothing held: incoming in display order", {},
            {msg("c").seq(3), msg("p").at("2024-05-16T10:00:00Z"), msg("a").seq(1)},
            {"a:", "c:", "p:"});
        row("both empty", {}, {}, {});

        // Revision guard
        row("lower revision dropped", {msg("m", "held").rev(4)}, {msg("m", "new").rev(3)},
            {"m:held"});
        // The revision is compared first: 5 beats 4 although the change sequence falls from 100 to
        // 1.
        row("higher revision wins whatever the change sequences",
            {msg("m", "held").rev(4).change(100)}, {msg("m", "new").rev(5).change(1)}, {"m:new"});
        // A tie goes to the incoming copy, so receiving the same state again replaces the held
        // one.
        row("equal revisions, equal change sequence replaces", {msg("m", "held").rev(2).change(7)},
            {msg("m", "new").rev(2).change(7)}, {"m:new"});
        row("equal revisions, higher change sequence replaces", {msg("m", "held").rev(2).change(6)},
            {msg("m", "new").rev(2).change(7)}, {"m:new"});
        row("equal revisions, lower change sequence dropped", {msg("m", "held").rev(2).change(8)},
            {msg("m", "new").rev(2).change(7)}, {"m:held"});
        row("absent change sequences count as 0", {msg("m", "held").rev(2)},
            {msg("m", "new").rev(2)}, {"m:new"});
        row("absent incoming change sequence against 0", {msg("m", "held").rev(2).change(0)},
            {msg("m", "new").rev(2)}, {"m:new"});
        // The absent value counts as 0, and 0 is above -3, so the incoming copy wins. The next row
        // is the reverse: -1 is below 0 and loses.
        row("absent incoming change sequence against a negative one",
            {msg("m", "held").rev(2).change(-3)}, {msg("m", "new").rev(2)}, {"m:new"});
        row("negative incoming change sequence against an absent one", {msg("m", "held").rev(2)},
            {msg("m", "new").rev(2).change(-1)}, {"m:held"});
        // Incoming messages are folded in one at a time. "second" is taken first, then "third"
        // with revision 1 meets revision 2 and is dropped, so the last copy in the list does not
        // simply win.
        row("later incoming copy measured against the earlier one", {},
            {msg("m", "second").rev(2), msg("m", "third").rev(1)}, {"m:second"});

        // Deleted guard
        row("deleted stays against an undeleted higher revision",
            {msg("m", "held").rev(2).deleted()}, {msg("m", "new").rev(9)}, {"m:held"});
        row("deleted stays against a copy without record", {msg("m", "held").rev(2).deleted()},
            {msg("m", "new").seq(5)}, {"m:held"});
        // Between two deleted copies the revision decides again: 3 replaces 2, and in the next row
        // 1 does not.
        row("deleted replaced by a deleted higher revision", {msg("m", "held").rev(2).deleted()},
            {msg("m", "new").rev(3).deleted()}, {"m:new"});
        row("deleted kept against a deleted lower revision", {msg("m", "held").rev(2).deleted()},
            {msg("m", "new").rev(1).deleted()}, {"m:held"});
        row("undeleted replaced by a deleted copy", {msg("m", "held").rev(2)},
            {msg("m", "new").rev(2).deleted()}, {"m:new"});

        // Held copies without record, and the sequence guard
        row("held copy without record replaced", {msg("m", "held")}, {msg("m", "new").rev(1)},
            {"m:new"});
        row("held copy without record replaced by another without", {msg("m", "held").seq(4)},
            {msg("m", "new").seq(4)}, {"m:new"});
        // The incoming copy has the higher revision, but accepting it would lose sequence 12 and
        // with it the place in the display order.
        row("sequence kept against a copy without one", {msg("m", "held").seq(12).rev(1)},
            {msg("m", "new").rev(2)}, {"m:held"});
        row("copy with a sequence replaces one without", {msg("m", "held").rev(1)},
            {msg("m", "new").seq(12).rev(1)}, {"m:new"});

        // Settlement of the optimistic copy
        const QString local = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
        const QByteArray localText = local.toUtf8();
        // The two copies have different ids. The link between them is the source id in the service
        // copy, which names the id of the pending message.
        row("service copy replaces the optimistic one",
            {msg("a").seq(1), msg(localText, "pending").at("2024-05-16T09:59:00Z")},
            {msg("srv", "stored").seq(2).source(local)}, {"a:", "srv:stored"});
        // The channel is compared exactly, so "WebChat" does not settle anything. The pending
        // message stays and sorts last for want of a sequence.
        row("service copy on another channel spelling leaves it", {msg(localText, "pending")},
            {msg("srv", "stored").seq(2).source(local, "WebChat")},
            {"srv:stored", local + ":pending"});
        row("service copy without source leaves it", {msg(localText, "pending")},
            {msg("srv", "stored").seq(2).rev(1)}, {"srv:stored", local + ":pending"});
        // The echo passes the revision guard with 2 against 1 and then loses for lack of a
        // sequence. Its source still removes the pending message, so settlement has to happen
        // between those two guards.
        row("settled even when the copy is dropped by the sequence guard",
            {msg("srv", "held").seq(12).rev(1), msg(localText, "pending")},
            {msg("srv", "echo").rev(2).source(local)}, {"srv:held"});
        row("not settled by a copy the revision guard drops",
            {msg("srv", "held").seq(12).rev(3), msg(localText, "pending")},
            {msg("srv", "echo").seq(12).rev(2).source(local)}, {"srv:held", local + ":pending"});
        // deleted() gives the held copy revision 1. The undeleted echo is dropped in spite of its
        // revision 5, and its source is then ignored too.
        row("not settled by a copy the deleted guard drops",
            {msg("srv", "held").seq(12).deleted(), msg(localText, "pending")},
            {msg("srv", "echo").seq(12).rev(5).source(local)}, {"srv:held", local + ":pending"});
        // Without this exception the message would remove itself, as its source names the very id
        // it is stored under.
        row("a source equal to the own id removes nothing", {msg("m", "held").seq(1)},
            {msg("m", "new").seq(1).source(QStringLiteral("m"))}, {"m:new"});
        row("an unknown source removes nothing", {msg("a").seq(1)},
            {msg("srv").seq(2).source(QStringLiteral("gone"))}, {"a:", "srv:"});

        // Display order
        row("sequences first, then the pending message",
            {msg("s3").seq(3), msg("pending").at("2024-05-16T08:00:00Z"), msg("s1").seq(1)},
            {msg("s2").seq(2)}, {"s1:", "s2:", "s3:", "pending:"});
        // Zero is a real sequence and not a sign of absence, so the order is -5, 0, 3.
        row("signed sequences", {msg("x").seq(3), msg("y").seq(-5), msg("z").seq(0)}, {},
            {"y:", "z:", "x:"});
        row("without sequence: creation time order",
            {msg("late").at("2024-05-16T10:00:00Z"), msg("early").at("2024-05-16T09:00:00Z")}, {},
            {"early:", "late:"});
        row("equal sequences: id order", {msg("b").seq(7), msg("a").seq(7), msg("c").seq(6)}, {},
            {"c:", "a:", "b:"});
        row("equal creation texts: id order", {msg("n2"), msg("n1")}, {}, {"n1:", "n2:"});
        // UTF-16 order would put U+1F600 (a surrogate pair) before U+FF5E.
        row("ids in code point order",
            {msg("\U0001F600").seq(1), msg("\uFF5E").seq(1), msg("~").seq(1)}, {},
            {"~:", "\uFF5E:", "\U0001F600:"});
        // The same rule holds for the creation text: both texts share a prefix, and U+FF5E is
        // below U+1F600 by code point.
        row("creation texts in code point order",
            {msg("x").at("2024-05-16T09:00:00Z \U0001F600"),
             msg("y").at("2024-05-16T09:00:00Z \uFF5E")},
            {}, {"y:", "x:"});
    }
    void merge()
    {
        QFETCH(QList<ChatMessage>, current);
        QFETCH(QList<ChatMessage>, incoming);
        QFETCH(QStringList, expected);
        // Kept to show that the merge leaves the list passed to it unchanged.
        const QList<ChatMessage> before = current;
        const QList<ChatMessage> merged = mergeChatHistory(current, incoming);
        QCOMPARE(summary(merged), expected);
        QCOMPARE(current, before);

        // The result is a fixed point: folding nothing into it changes nothing.
        QCOMPARE(mergeChatHistory(merged, {}), merged);
    }

    // The winning copy is kept whole, not just its text.
    void mergeKeepsWholeMessages()
    {
        const ChatMessage assistant =
            ChatMessage::fromJson(
                VorlaTest::fixtureObject(QStringLiteral("chat/assistant_message.json")))
                .value();
        ChatMessage older = assistant;
        // The fixture's record has revision 3, so revision 2 makes this the copy that must give
        // way.
        older.conversation->revision = 2;
        older.text = QStringLiteral("draft");
        const QList<ChatMessage> merged = mergeChatHistory({older}, {assistant});
        QCOMPARE(merged, QList<ChatMessage>{assistant});
    }

    // Canonically equivalent ids name one message, as equal texts do.
    void canonicallyEqualIds()
    {
        const QString composed = QStringLiteral("caf\u00e9");
        const QString decomposed = QStringLiteral("cafe\u0301");
        const QList<ChatMessage> merged = mergeChatHistory(
            {msg("x").seq(1), Msg(composed, "held").seq(2)}, {Msg(decomposed, "new").seq(2)});
        // The ids match although their code units differ, and the kept message carries the
        // incoming spelling of the id, since the whole copy is replaced.
        QCOMPARE(summary(merged), (QStringList{"x:", decomposed + ":new"}));
    }
};

// Runs the slots with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestChatHistory)
#include "tst_chat_history.moc"
