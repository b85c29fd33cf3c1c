/*
 * Runs UnsentVoiceControls::decide over a table, calling it directly without loading any QML. A
 * row gives three inputs (upload running, connection, enabled state of the enclosing view) and the
 * expected discard flag, retry flag and retry title.
 */
#include "voice/card/UnsentVoiceControls.h"

#include <QTest>

using VorlaShell::UnsentVoiceControls;
using Connection = RorUdad::LiveConversation::Connection;

// The unsent-voice card's buttons for every upload state and connection.
class TestUnsentVoiceControls : public QObject {
    Q_OBJECT

private slots:
    // Retry needs an idle upload, a live connection and an enabled view; Discard does not look at
    // the connection. So idle while Reconnecting in an enabled view gives discard true and retry
    // false. The title follows the upload flag alone.
    void decide_data()
    {
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<Connection>("connection");
        QTest::addColumn<bool>("enclosingEnabled");
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("title");
        const QString retry = QStringLiteral("Retry voice message");
        const QString sending = QStringLiteral("Sending\u2026");
        QTest::newRow("connected")
            << false << Connection::Connected << true << true << true << retry;
        QTest::newRow("connecting")
            << false << Connection::Connecting << true << true << false << retry;
        QTest::newRow("reconnecting")
            << false << Connection::Reconnecting << true << true << false << retry;
        QTest::newRow("stopped") << false << Connection::Stopped << true << true << false << retry;
        QTest::newRow("uploading while connected")
            << true << Connection::Connected << true << false << false << sending;
        QTest::newRow("uploading while reconnecting")
            << true << Connection::Reconnecting << true << false << false << sending;
        // Idle and Connected would enable both buttons, so the false enclosing state is the sole
        // cause of the two false flags here. The title still reads as a retry.
        QTest::newRow("disabled view keeps both disabled")
            << false << Connection::Connected << false << false << false << retry;
    }
    void decide()
    {
        QFETCH(bool, uploading);
        QFETCH(Connection, connection);
        QFETCH(bool, enclosingEnabled);
        QFETCH(bool, discard);
        QFETCH(bool, retry);
        QFETCH(QString, title);
        const UnsentVoiceControls controls =
            UnsentVoiceControls::decide(uploading, connection, enclosingEnabled);
        QCOMPARE(controls.discardEnabled, discard);
        QCOMPARE(controls.retryEnabled, retry);
        QCOMPARE(controls.retryTitle, title);
    }
};

QTEST_MAIN(TestUnsentVoiceControls)
#include "tst_unsent_voice_controls.moc"
