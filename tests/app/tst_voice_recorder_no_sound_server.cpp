#include "voice/VoiceRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using VorlaShell::VoiceRecorder;
using Phase = VorlaShell::Recorder::Phase;

// The recorder on a desktop without a sound server: Qt lists no audio input at all.
class TestVoiceRecorderNoSoundServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before Qt Multimedia first connects: no server answers at this address.
        QVERIFY(m_runtime.isValid());
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") +
                                                  m_runtime.filePath(QStringLiteral("none"))));
    }

    void failsAtRest()
    {
        QTemporaryDir directory;
        VoiceRecorder recorder(VorlaCore::Clock::system(), {}, directory.path());
        QStringList failures;
        int clips = 0;
        recorder.onFailure = [&](const QString& text) { failures.append(text); };
        recorder.onFinished = [&](const RorUdad::VoiceClip&) { ++clips; };

        recorder.start();
        QCOMPARE(recorder.phase(), Phase::Authorizing);
        QVERIFY(QTest::qWaitFor([&] { return !recorder.isActive(); }, 5000));

        QCOMPARE(failures, QStringList{VoiceRecorder::cannotStartText});
        QCOMPARE(clips, 0);
        QCOMPARE(recorder.level(), 0.0f);
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_GUILESS_MAIN(TestVoiceRecorderNoSoundServer)
#include "tst_voice_recorder_no_sound_server.moc"
