/*
 * Checks how a message reference turns into JSON, an id text and a conversation part, and when two
 * references count as equal. One table of rows feeds the JSON and id checks together, while the
 * part and equality checks build their references inline. The slots share no state, so they can
 * run in whatever order QTest picks, and they run without a GUI application.
 */
#include "wire/MessageReference.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;

// QTest keeps table cells by meta-type, so the column of references below depends on this
// registration.
Q_DECLARE_METATYPE(VorlaCore::MessageReference)

class TestMessageReference : public QObject {
    Q_OBJECT
private slots:
    // The expected JSON has its keys in alphabetical order because QJsonObject writes them sorted,
    // whatever order the encoder inserts them in.
    void encodingAndId_data()
    {
        QTest::addColumn<MessageReference>("reference");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::newRow("file") << MessageReference::file("f1", "L")
                              << QByteArray(
                                     R"({"fileId":"f1","label":"L","type":"file_reference"})")
                              << "file:f1";
        // A file id decides, whatever else the reference holds.
        QTest::newRow("file with app members")
            << MessageReference{"f1", "K", "A", "L"}
            << QByteArray(R"({"fileId":"f1","label":"L","type":"file_reference"})") << "file:f1";
        QTest::newRow("app") << MessageReference::app("K", "A", "L")
                             << QByteArray(
                                    R"({"accountId":"A","appKey":"K","type":"app_reference"})")
                             << "app:K:A";
        // An absent account drops its key from the JSON but leaves the separator in the id, hence
        // the trailing colon in "app:K:".
        QTest::newRow("app without account")
            << MessageReference::app("K", std::nullopt, "L")
            << QByteArray(R"({"appKey":"K","type":"app_reference"})") << "app:K:";
        // Without a file id the app form is the fallback. An absent app key is written as null,
        // unlike an absent account, which is left out.
        QTest::newRow("neither file nor app")
            << MessageReference{std::nullopt, std::nullopt, std::nullopt, "L"}
            << QByteArray(R"({"appKey":null,"type":"app_reference"})") << "app::";
        QTest::newRow("account without app key")
            << MessageReference{std::nullopt, std::nullopt, "A", "L"}
            << QByteArray(R"({"accountId":"A","appKey":null,"type":"app_reference"})") << "app::A";
        // The presence of the file id picks the file form, not its content, so an empty text still
        // gives "file:".
        QTest::newRow("empty file id")
            << MessageReference::file("", "L")
            << QByteArray(R"({"fileId":"","label":"L","type":"file_reference"})") << "file:";
    }
    void encodingAndId()
    {
        QFETCH(MessageReference, reference);
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QCOMPARE(QJsonDocument(reference.toJson()).toJson(QJsonDocument::Compact), json);
        QCOMPARE(reference.id(), id);
    }

    void becomesPart()
    {
        const auto file = MessageReference::file("f1", "Report").toPart();
        QCOMPARE(file.type, QStringLiteral("file_reference"));
        QCOMPARE(file.fileId, QStringLiteral("f1"));
        QCOMPARE(file.label, QStringLiteral("Report"));
        QCOMPARE(file.appKey, std::nullopt);
        QCOMPARE(file.accountId, std::nullopt);

        ChatMessage::Conversation::Part app;
        app.type = "app_reference";
        app.appKey = "slack";
        app.accountId = "U1";
        app.label = "Ann";
        QCOMPARE(MessageReference::app("slack", "U1", "Ann").toPart(), app);

        // The label of an app part does not survive the wire: parts only read it for files.
        const auto decoded = ChatMessage::Conversation::Part::fromJson(app.toJson());
        // QVERIFY leaves the slot on failure, so the dereferences below do not touch an empty
        // result.
        QVERIFY(decoded);
        QCOMPARE(decoded->label, std::nullopt);
        QCOMPARE(decoded->appKey, QStringLiteral("slack"));
    }

    void equality()
    {
        const MessageReference a = MessageReference::app("K", "A", "L");
        QCOMPARE(a, MessageReference::app("K", "A", "L"));
        QVERIFY(a != MessageReference::app("K", "A", "M"));
        QVERIFY(a != MessageReference::app("K", std::nullopt, "L"));
        QVERIFY(a != MessageReference::app("K", "", "L"));
        // Equality is stricter than the encoding: an app key beside a file id is dropped from the
        // JSON and the id, yet it makes the two references differ.
        QVERIFY(MessageReference::file("f", "L") !=
                (MessageReference{"f", "K", std::nullopt, "L"}));
        // Texts compare by canonical equivalence.
        QCOMPARE(MessageReference::file("f", QStringLiteral("Ren\u00E9e")),
                 MessageReference::file("f", QStringLiteral("Rene\u0301e")));
    }
};

QTEST_GUILESS_MAIN(TestMessageReference)
#include "tst_message_reference.moc"
