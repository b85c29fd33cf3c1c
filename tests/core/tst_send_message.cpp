/*
 * Checks what a client sends in a chat message, how it recognises that message again, and which
 * attachments it may add. SendMessage turns its values into the exact bytes of a frame, with
 * references written as parts; matches() compares those same values with a new set of inputs.
 * matchesLocalSend() works from the other side and tells whether a received ChatMessage stands for
 * a given local id. The attachment rules are tested apart from messages, on plain lists of sizes.
 * The helpers build messages with and without a conversation record, since the two are matched
 * differently.
 */
#include "wire/AttachmentLimits.h"
#include "wire/SendMessage.h"

#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Media = ChatMessage::Conversation::Media;
using Reference = SendMessage::Reference;
using Part = ChatMessage::Conversation::Part;

namespace VorlaCore {

// QCOMPARE finds this overload by the namespace of its argument, so it has to be in VorlaCore;
// elsewhere a failed comparison would not print the parts.
char* toString(const ChatMessage::Conversation::Part& part);

char* toString(const ChatMessage::Conversation::Part& part)
{
    // QTest::toString() returns a new array that the test framework deletes, so a pointer to a
    // static or local buffer must not be returned here. The JSON of an app reference leaves out
    // the label, so two such parts that differ just in label print alike.
    return QTest::toString(QJsonDocument(part.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace VorlaCore

Q_DECLARE_METATYPE(VorlaCore::SendMessage)
Q_DECLARE_METATYPE(VorlaCore::SendMessage::Reference)
Q_DECLARE_METATYPE(VorlaCore::ChatMessage)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<VorlaCore::ChatMessage::Conversation::Media>)
Q_DECLARE_METATYPE(QList<VorlaCore::SendMessage::Reference>)
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Plays the id a client gave its own message: the frame rows write it as "id", and the
// matchesLocalSend() rows look for it in received messages.
const QString localId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

const Media voice{QStringLiteral("med_voice_77"), QStringLiteral("voice-note.wav"),
                  QStringLiteral("audio/wav"), 96044, QStringLiteral("2024-05-17T09:52:10Z")};
// Has no file name, to show that the key is then left out of the frame rather than written as
// null.
const Media unnamed{QStringLiteral("med_2"), std::nullopt, QStringLiteral("image/png"), 12,
                    QStringLiteral("2024-05-17T09:52:10Z")};

// Leaves the conversation absent, which the rows below call "no record".
ChatMessage bare(const QString& id)
{
    ChatMessage m;
    m.id = id;
    m.direction = QStringLiteral("in");
    m.createdAt = QStringLiteral("2024-05-16T09:52:10Z");
    return m;
}

// A message as the service stores it, on `channel`, naming `sourceId` as its source.
ChatMessage stored(const QString& id, const QString& channel, std::optional<QString> sourceId)
{
    ChatMessage m = bare(id);
    // The conversation is optional and still empty after bare(), so it must be created before its
    // members can be set.
    m.conversation = ChatMessage::Conversation{};
    m.conversation->channel = channel;
    m.conversation->revision = 1;
    m.conversation->sourceId = std::move(sourceId);
    return m;
}

} // namespace

class TestSendMessage : public QObject {
    Q_OBJECT
private slots:
    // The frame is written as compact JSON with sorted keys, so the bytes are exact.
    void frame_data()
    {
        QTest::addColumn<SendMessage>("message");
        QTest::addColumn<QByteArray>("frame");

        // The text is a null QString, yet it must be written as "" because the key is part of
        // every frame in this table.
        QTest::newRow("voice message as the live conversation sends it")
            << SendMessage(localId, QString(), std::nullopt, {voice}, {})
            << QByteArray(R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","media":[)"
                          R"({"expiresAt":"2024-05-17T09:52:10Z","filename":"voice-note.wav",)"
                          R"("id":"med_voice_77","mimeType":"audio/wav","sizeBytes":96044}],)"
                          R"("text":"","type":"send"})");
        QTest::newRow("text only, empty lists left out")
            << SendMessage(QStringLiteral("m1"), QStringLiteral("Hi"), std::nullopt, {}, {})
            << QByteArray(R"({"id":"m1","text":"Hi","type":"send"})");
        QTest::newRow("reply target")
            << SendMessage(QStringLiteral("m1"), QStringLiteral("Yes"), QStringLiteral("m0"))
            << QByteArray(R"({"id":"m1","replyToId":"m0","text":"Yes","type":"send"})");
        // A reply target that is present but empty is not the same as none: std::nullopt drops the
        // key, an empty string keeps it.
        QTest::newRow("empty reply target is still written")
            << SendMessage(QStringLiteral("m1"), QStringLiteral("Yes"), QString())
            << QByteArray(R"({"id":"m1","replyToId":"","text":"Yes","type":"send"})");
        QTest::newRow("media without file name")
            << SendMessage(QStringLiteral("m1"), QString(), std::nullopt, {unnamed})
            << QByteArray(R"({"id":"m1","media":[{"expiresAt":"2024-05-17T09:52:10Z",)"
                          R"("id":"med_2","mimeType":"image/png","sizeBytes":12}],)"
                          R"("text":"","type":"send"})");
        // A file id decides the form. With one, the part is a file reference with its label, and
        // any app key or account is dropped, as the last entry shows. Without one it is an app
        // reference that loses its label; a missing account is then left out, but a missing app
        // key is written as null, so an entry with just a label still gives a part.
        QTest::newRow("references of every form")
            << SendMessage(
                   QStringLiteral("m1"), QStringLiteral("See these"), std::nullopt, {},
                   {Reference::file(QStringLiteral("f1"), QStringLiteral("Q2.xlsx")),
                    Reference::app(QStringLiteral("gmail"), QStringLiteral("a1"),
                                   QStringLiteral("Work mail")),
                    Reference::app(QStringLiteral("slack"), std::nullopt, QStringLiteral("Slack")),
                    Reference{.label = QStringLiteral("Nothing")},
                    Reference{.fileId = QStringLiteral("f2"),
                              .appKey = QStringLiteral("drive"),
                              .accountId = QStringLiteral("a2"),
                              .label = QStringLiteral("Both")}})
            << QByteArray(R"({"id":"m1","parts":[)"
                          R"({"fileId":"f1","label":"Q2.xlsx","type":"file_reference"},)"
                          R"({"accountId":"a1","appKey":"gmail","type":"app_reference"},)"
                          R"({"appKey":"slack","type":"app_reference"},)"
                          R"({"appKey":null,"type":"app_reference"},)"
                          R"({"fileId":"f2","label":"Both","type":"file_reference"}],)"
                          R"("text":"See these","type":"send"})");
        QTest::newRow("text outside ASCII and escapes")
            << SendMessage(QStringLiteral("m1"), QStringLiteral("Grüße 👋 \"quoted\"\n\ttab"))
            << QByteArray("{\"id\":\"m1\",\"text\":\"Grüße 👋 "
                          "\\\"quoted\\\"\\n\\ttab\",\"type\":\"send\"}");
    }
    void frame()
    {
        QFETCH(SendMessage, message);
        QFETCH(QByteArray, frame);
        QCOMPARE(message.frame(), frame);
        QCOMPARE(message.type(), QStringLiteral("send"));
    }

    // The constructor turns an empty list into an absent one, so code that reads media() or
    // parts() has a single form of "nothing" to handle.
    void emptyListsAreAbsent()
    {
        const SendMessage empty(QStringLiteral("m1"), QStringLiteral("t"), std::nullopt, {}, {});
        QCOMPARE(empty.media(), std::nullopt);
        QCOMPARE(empty.parts(), std::nullopt);
        QCOMPARE(empty.replyToId(), std::nullopt);

        // The counterpart, with each optional value given, shows that a filled list is kept.
        const SendMessage full(QStringLiteral("m1"), QStringLiteral("t"), QStringLiteral("r"),
                               {voice}, {Reference::file(QStringLiteral("f"), QString())});
        QCOMPARE(full.media(), std::optional<QList<Media>>(QList<Media>{voice}));
        QCOMPARE(full.parts()->size(), 1);
        QCOMPARE(full.replyToId(), std::optional<QString>(QStringLiteral("r")));
    }

    // The id is "file:" with the file id, or "app:" with app key and account joined by a colon.
    // Missing values leave their place empty and the colons stay, so the app form always has two
    // of them in these rows.
    void referenceIds_data()
    {
        QTest::addColumn<Reference>("reference");
        QTest::addColumn<QString>("id");
        QTest::newRow("file") << Reference::file(QStringLiteral("f1"), QStringLiteral("L"))
                              << QStringLiteral("file:f1");
        QTest::newRow("app") << Reference::app(QStringLiteral("K"), QStringLiteral("A"),
                                               QStringLiteral("L"))
                             << QStringLiteral("app:K:A");
        QTest::newRow("app without account")
            << Reference::app(QStringLiteral("K"), std::nullopt, QStringLiteral("L"))
            << QStringLiteral("app:K:");
        QTest::newRow("neither") << Reference{.label = QStringLiteral("L")}
                                 << QStringLiteral("app::");
        // The same order of choice as in the frame: the app key counts just when there is no file
        // id.
        QTest::newRow("file id wins over app key")
            << Reference{.fileId = QStringLiteral("f1"), .appKey = QStringLiteral("K")}
            << QStringLiteral("file:f1");
    }
    void referenceIds()
    {
        QFETCH(Reference, reference);
        QFETCH(QString, id);
        QCOMPARE(reference.id(), id);
    }

    void referenceParts()
    {
        const Part file = Reference::file(QStringLiteral("f1"), QStringLiteral("Notes")).toPart();
        QCOMPARE(file, (Part{.type = QStringLiteral("file_reference"),
                             .fileId = QStringLiteral("f1"),
                             .label = QStringLiteral("Notes")}));

        // In memory the part still has the label; it goes missing when the part is written as
        // JSON.
        const Part app =
            Reference::app(QStringLiteral("gmail"), QStringLiteral("a1"), QStringLiteral("Mail"))
                .toPart();
        // Designated initializers have to follow the order in which the members are declared, so
        // label comes before appKey here.
        QCOMPARE(app, (Part{.type = QStringLiteral("app_reference"),
                            .label = QStringLiteral("Mail"),
                            .appKey = QStringLiteral("gmail"),
                            .accountId = QStringLiteral("a1")}));
        // The wire form of an app reference part has no label; it is lost on the way.
        const auto again = Part::fromJson(app.toJson());
        QVERIFY(again);
        QCOMPARE(again->label, std::nullopt);
        QCOMPARE(again->appKey, app.appKey);
    }

    // The comparison covers text, reply target, media and parts. The message id is not among the
    // inputs, so the same content can be recognised without knowing the id.
    void matches_data()
    {
        QTest::addColumn<SendMessage>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("replyToId");
        QTest::addColumn<QList<Media>>("media");
        QTest::addColumn<QList<Reference>>("parts");
        QTest::addColumn<bool>("matches");

        const QString hi = QStringLiteral("hi");
        const SendMessage plain(localId, hi);
        const SendMessage withVoice(localId, hi, std::nullopt, {voice});
        const Reference file = Reference::file(QStringLiteral("f1"), QStringLiteral("L"));
        const SendMessage withFile(localId, hi, QStringLiteral("r"), {}, {file});
        const std::optional<QString> none;

        // The message holds no lists while the caller passes empty ones; the two must count as
        // equal, or a plain text would never match.
        QTest::newRow("same") << plain << hi << none << QList<Media>{} << QList<Reference>{}
                              << true;
        QTest::newRow("other text") << plain << QStringLiteral("hi!") << none << QList<Media>{}
                                    << QList<Reference>{} << false;
        // One side has é as a single character, the other as e with a combining accent. QString's
        // own == compares code units and would call them different, so the match must use
        // canonical equality.
        QTest::newRow("canonically equal text")
            << SendMessage(localId, QStringLiteral("caf\u00e9")) << QStringLiteral("cafe\u0301")
            << none << QList<Media>{} << QList<Reference>{} << true;
        // In contrast to the lists, an empty reply target is not taken as absent, which agrees
        // with the frame that writes it out.
        QTest::newRow("absent reply target against empty one")
            << plain << hi << std::optional<QString>(QString()) << QList<Media>{}
            << QList<Reference>{} << false;
        QTest::newRow("same media")
            << withVoice << hi << none << QList<Media>{voice} << QList<Reference>{} << true;
        QTest::newRow("media against none")
            << withVoice << hi << none << QList<Media>{} << QList<Reference>{} << false;
        // The id is equal and just the file name is missing, so media are compared by all their
        // members and not by id.
        QTest::newRow("media differing in one member")
            << withVoice << hi << none
            << QList<Media>{Media{voice.id, std::nullopt, voice.mimeType, voice.sizeBytes,
                                  voice.expiresAt}}
            << QList<Reference>{} << false;
        QTest::newRow("same parts and reply target")
            << withFile << hi << std::optional<QString>(QStringLiteral("r")) << QList<Media>{}
            << QList<Reference>{file} << true;
        // Both references have the id "file:f1", so comparing id() would not be enough: a changed
        // label makes different content.
        QTest::newRow("part with another label")
            << withFile << hi << std::optional<QString>(QStringLiteral("r")) << QList<Media>{}
            << QList<Reference>{Reference::file(QStringLiteral("f1"), QStringLiteral("M"))}
            << false;
        QTest::newRow("parts without reply target")
            << withFile << hi << none << QList<Media>{} << QList<Reference>{file} << false;
    }
    void matches()
    {
        QFETCH(SendMessage, message);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, replyToId);
        QFETCH(QList<Media>, media);
        QFETCH(QList<Reference>, parts);
        QFETCH(bool, matches);
        QCOMPARE(message.matches(text, replyToId, media, parts), matches);
    }

    // There are two ways to match. A message whose own id is the local id matches whatever its
    // channel; one with another id matches if its channel is exactly "webchat" and its source is
    // the local id.
    void matchesLocalSend_data()
    {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<bool>("matches");
        const QString webchat = QStringLiteral("webchat");
        const QString serverId = QStringLiteral("msg_9");

        QTest::newRow("service copy named by source") << stored(serverId, webchat, localId) << true;
        QTest::newRow("same id, no record") << bare(localId) << true;
        // The own id is enough: neither the foreign channel nor the missing source may undo the
        // match.
        QTest::newRow("same id on another channel")
            << stored(localId, QStringLiteral("slack"), std::nullopt) << true;
        // The channel name is compared with case, so this copy is not recognised although its
        // source is right.
        QTest::newRow("channel in other case")
            << stored(serverId, QStringLiteral("WebChat"), localId) << false;
        QTest::newRow("no source") << stored(serverId, webchat, std::nullopt) << false;
        QTest::newRow("other source")
            << stored(serverId, webchat, QStringLiteral("other")) << false;
        // With a different id and no conversation there is no source to look at, and the answer
        // must be false.
        QTest::newRow("other id, no record") << bare(serverId) << false;
    }
    void matchesLocalSend()
    {
        QFETCH(ChatMessage, message);
        QFETCH(bool, matches);
        QCOMPARE(message.matchesLocalSend(localId), matches);
    }

    // A list is accepted as a whole or not at all. It may hold at most five files, each of at
    // least 1 byte and within the file limit, and their sum must stay within the total; both size
    // limits are inclusive.
    void attachmentLimits_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<bool>("accepted");
        const qint64 max = AttachmentLimits::maxFileBytes;
        QTest::newRow("none") << QList<qint64>{} << true;
        QTest::newRow("five of 1 byte") << QList<qint64>(5, 1) << true;
        QTest::newRow("six of 1 byte") << QList<qint64>(6, 1) << false;
        // The first file is fine; a single empty one is enough to refuse the list.
        QTest::newRow("empty file") << QList<qint64>{10, 0} << false;
        QTest::newRow("negative size") << QList<qint64>{-1} << false;
        QTest::newRow("one at the file limit") << QList<qint64>{max} << true;
        QTest::newRow("one over the file limit") << QList<qint64>{max + 1} << false;
        // Two files of 10,485,760 bytes make 20,971,520, and 5,242,880 more gives exactly
        // 26,214,400.
        QTest::newRow("exactly the total") << QList<qint64>{max, max, 5'242'880} << true;
        // Each file is within its own limit and the count is just three, so this row can fail by
        // the sum alone.
        QTest::newRow("one byte over the total") << QList<qint64>{max, max, 5'242'881} << false;
        // Adding these sizes would overflow qint64, which is undefined for signed numbers, so the
        // count or the file size must refuse the list before any sum is made.
        QTest::newRow("six huge sizes")
            << QList<qint64>(6, std::numeric_limits<qint64>::max()) << false;
    }
    void attachmentLimits()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, accepted);
        QCOMPARE(AttachmentLimits::accepts(sizes), accepted);
    }

    // Pins the values themselves, because the table above takes the file limit from the constant
    // and would in part follow a change to it. Five files at the limit would need twice the total,
    // so the number of files does not replace the check on the sum.
    void attachmentConstants()
    {
        QCOMPARE(AttachmentLimits::maxFileBytes, 10'485'760);
        QCOMPARE(AttachmentLimits::maxTotalBytes, 26'214'400);
        QCOMPARE(AttachmentLimits::maxFiles, 5);
        const QStringList expected{
            "text/plain",
            "text/markdown",
            "text/csv",
            "application/json",
            "application/pdf",
            "application/zip",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
            "application/vnd.openxmlformats-officedocument.presentationml.presentation",
            "image/png",
            "image/jpeg",
            "image/webp",
        };
        // Lists are compared element by element, so a type that is moved fails here just like one
        // that is added or removed.
        QCOMPARE(AttachmentLimits::mimeTypes, expected);
    }
};

QTEST_GUILESS_MAIN(TestSendMessage)
#include "tst_send_message.moc"
