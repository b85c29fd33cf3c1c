/*
 * Checks the helpers behind native push: token bytes to hex, the registration path and body, and
 * reading an agent and message id out of a notification's user info. The destination table pairs
 * good input with near misses, and its expected message is compared only for rows that should
 * yield a destination. Nothing here goes over the network.
 */
#include "account/NativePush.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace VorlaCore;

class TestNativePush : public QObject {
    Q_OBJECT
private slots:
    void values()
    {
        QCOMPARE(NativePush::messageCategory, QStringLiteral("vorla.message"));
        // Each byte gives two lower-case digits, so 0x0a keeps its leading zero and the two bytes
        // become "0aff".
        QCOMPARE(NativePush::hexToken(QByteArray("\x0a\xff", 2)), QStringLiteral("0aff"));
        QCOMPARE(NativePush::hexToken({}), QString());
        // Parsed from upper case, the id must come out of the path in lower case and without the
        // braces that QUuid::toString() adds by default.
        const QUuid agent = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        QCOMPARE(NativePush::nativePushPath(agent).text(),
                 QStringLiteral("/api/v1/agents/6f9619ff-8b86-d011-b42d-00cf4fc964ff/native-push"));
    }

    void registrationKeysInFieldOrder()
    {
        // The length 3 is passed because the data starts with a zero byte; built from the literal
        // alone, the array would end there and be empty. The quotes in the installation id
        // exercise the JSON escaping.
        const auto registration = NativePush::Registration::make(
            "install \"1\"", QByteArray("\x00\x10\xab", 3), "ai.vorla.desktop", "production");
        QCOMPARE(registration.token, QStringLiteral("0010ab"));
        // The body is compared as bytes because its key order is fixed: installationId, token,
        // bundleId, environment. A QJsonObject would sort them and put bundleId first.
        const QByteArray json = registration.toJsonBytes();
        QCOMPARE(json,
                 QByteArray("{\"installationId\":\"install \\\"1\\\"\",\"token\":\"0010ab\","
                            "\"bundleId\":\"ai.vorla.desktop\",\"environment\":\"production\"}"));
        QVERIFY(QJsonDocument::fromJson(json).isObject());
        QCOMPARE(NativePush::Registration::make("i", {}, "b", "e").token, QString());
    }

    void destination_data()
    {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("message");
        const QString agent = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        const QString message = QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD");
        QTest::newRow("upper-case ids")
            << QVariantMap{{"agentId", agent}, {"messageId", message}, {"aps", 1}} << true
            << message.toLower();
        QTest::newRow("no agent") << QVariantMap{{"messageId", message}} << false << QString();
        QTest::newRow("no message") << QVariantMap{{"agentId", agent}} << false << QString();
        QTest::newRow("message a number")
            << QVariantMap{{"agentId", agent}, {"messageId", 42}} << false << QString();
        QTest::newRow("message a word")
            << QVariantMap{{"agentId", agent}, {"messageId", "hello"}} << false << QString();
        // QUuid::fromString accepts braces, so the reader has to be stricter than a plain parse
        // for this row to be refused.
        QTest::newRow("agent in braces")
            << QVariantMap{{"agentId", "{" + agent + "}"}, {"messageId", message}} << false
            << QString();
        // A QVariant holding bytes converts to a string without complaint, so refusing this row
        // takes a check of the stored type.
        QTest::newRow("agent as bytes")
            << QVariantMap{{"agentId", agent.toLatin1()}, {"messageId", message}} << false
            << QString();
        QTest::newRow("message nested")
            << QVariantMap{{"agentId", agent}, {"messageId", QVariantMap{{"id", message}}}} << false
            << QString();
    }
    void destination()
    {
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, present);
        QFETCH(QString, message);
        const auto destination = NativePush::Destination::fromUserInfo(userInfo);
        QCOMPARE(destination.has_value(), present);
        if (!present)
            return;
        QCOMPARE(destination->agent, QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
        QCOMPARE(destination->message, message);
        // Equal destinations collapse to one entry only if their hash agrees with their equality.
        QSet<NativePush::Destination> set{*destination, *destination};
        QCOMPARE(set.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNativePush)
#include "tst_native_push.moc"
