#include "voice/playback/SinkAudioOutput.h"
#include "voice/playback/VoicePlayback.h"

#include "voice/VoiceClip.h"

#include "DesktopSession.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <numbers>
#include <vector>

using VorlaShell::AudioOutput;
using VorlaShell::SinkAudioOutput;
using VorlaShell::VoicePlayback;

namespace {

// A clip as the recorder makes it: a quiet 440 Hz tone.
QByteArray toneClip(double seconds)
{
    std::vector<float> samples(size_t(seconds * RorUdad::VoiceClip::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(2 * std::numbers::pi * 440 * double(i) /
                                           RorUdad::VoiceClip::sampleRate));
    return RorUdad::VoiceClip::fromSamples(samples).value().data();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return double(time.tv_sec) + time.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until `done` holds or `limitMs` passes; answers whether it held.
template <typename Condition>
bool spinUntil(Condition done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

// Real playback through QAudioSink into the test desktop's PulseAudio null sink.
class TestVoicePlaybackSink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QVERIFY2(device.id().contains("vorla_null"), device.id().constData());
    }

    void playsPausesAndEndsOnTheSink()
    {
        const double seconds = 1.2;
        AudioOutput* output = nullptr;
        VoicePlayback playback(VorlaCore::Clock::system(), [&output](const QByteArray& file) {
            auto made = SinkAudioOutput::fromWav(file);
            if (made)
                output = made->get();
            return made;
        });
        const QByteArray file = toneClip(seconds);

        QElapsedTimer sinceToggle;
        sinceToggle.start();
        playback.toggle([&file](auto done) { done(file); });
        QVERIFY(spinUntil([&] { return output && output->currentTime() > 0; }, 3'000));
        const qint64 firstAudio = sinceToggle.elapsed();
        qInfo("toggle to first audio: %lld ms (goal 150 ms)", firstAudio);
        QVERIFY(playback.playing());
        QVERIFY(playback.error() == std::nullopt);
        QCOMPARE(playback.duration(), seconds);

        // The position timer reads the device's progress; the process idles meanwhile.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(400);
        qInfo("CPU while playing: %.2f %% (goal 2 %%)",
              100 * (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000));
        // The device's clock runs behind the wall clock on a busy machine: only progress counts.
        QVERIFY(playback.position() > 0);
        QVERIFY(playback.playing());

        playback.toggle([](auto) { QFAIL("a paused player loads nothing"); });
        QVERIFY(!playback.playing());
        const double held = output->currentTime();
        QTest::qWait(300);
        QVERIFY2(output->currentTime() - held < 0.1, "the sink kept going while paused");

        playback.toggle([](auto) { QFAIL("a paused player loads nothing"); });
        QVERIFY(spinUntil([&] { return playback.playing(); }, 1'000));
        // The end of the audio stops and rewinds the player.
        QVERIFY(spinUntil([&] { return !playback.playing(); }, 15'000));
        QCOMPARE(playback.position(), 0.0);
        QCOMPARE(output->currentTime(), 0.0);
        QVERIFY(playback.error() == std::nullopt);

        // And the next play starts over from the stored samples.
        playback.toggle([](auto) { QFAIL("the player is kept"); });
        QVERIFY(spinUntil([&] { return playback.playing(); }, 1'000));
        playback.stop();
        QCOMPARE(output->currentTime(), 0.0);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestVoicePlaybackSink, QApplication)
#include "tst_voice_playback_sink.moc"
