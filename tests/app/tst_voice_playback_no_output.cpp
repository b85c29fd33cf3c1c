#include "voice/playback/SinkAudioOutput.h"
#include "voice/playback/VoicePlayback.h"

#include "voice/VoiceClip.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTest>

#include <vector>

using VorlaShell::SinkAudioOutput;
using VorlaShell::VoicePlayback;

// The production output on a machine without any audio output: the sound server this process
// would talk to does not exist.
class TestVoicePlaybackNoOutput : public QObject {
    Q_OBJECT

private slots:
    void failsWithTheOneText()
    {
        QVERIFY(QMediaDevices::defaultAudioOutput().isNull());
        const std::vector<float> samples(1'600, 0.1f);
        const QByteArray file = RorUdad::VoiceClip::fromSamples(samples).value().data();

        VoicePlayback playback(VorlaCore::Clock::system(), &SinkAudioOutput::fromWav);
        playback.toggle([&file](auto done) { done(file); });
        QTRY_VERIFY(playback.error().has_value());
        QCOMPARE(*playback.error(), VoicePlayback::failureText.toString());
        QVERIFY(!playback.playing());
        QVERIFY(!playback.loading());
        // The player was made from good audio and is kept; only the device was missing.
        QVERIFY(playback.hasPlayer());
    }
};

int main(int argc, char** argv)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/vorla-no-sound-server");
    QGuiApplication app(argc, argv);
    TestVoicePlaybackNoOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_voice_playback_no_output.moc"
