#include "voice/QtAudioInput.h"
#include "voice/RecordingsFolder.h"
#include "voice/VoiceRecorder.h"

#include "DesktopAudio.h"
#include "DesktopSession.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using VorlaShell::QtAudioInput;
using VorlaShell::VoiceRecorder;
using Phase = VorlaShell::Recorder::Phase;

using VorlaTest::deviceListed;
using VorlaTest::PipeMicrophone;
using VorlaTest::run;
using VorlaTest::speechAt16kHz;

class TestVoiceRecorderDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        const QString wav = m_files.filePath(QStringLiteral("speech.wav"));
        QVERIFY(run(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), wav,
                     QStringLiteral("Hold the keys and speak: this message is recorded.")})
                    .has_value());
        m_speech = speechAt16kHz(wav);
        QVERIFY(m_speech.size() > 16'000);
    }

    void recordsWhatThePipePlays()
    {
        PipeMicrophone microphone(QStringLiteral("vorla_test_mic_%1").arg(::getpid()));
        QVERIFY(microphone.loaded());
        QVERIFY(QTest::qWaitFor([&] { return deviceListed(microphone.id()); }, 5000));

        // The recorder's own choice of folder: its private one in the session's runtime folder.
        VoiceRecorder recorder(VorlaCore::Clock::system(),
                               QtAudioInput::factory(VorlaCore::Clock::system(), microphone.id()));
        std::optional<RorUdad::VoiceClip> clip;
        QStringList failures;
        float loudest = 0;
        recorder.onFinished = [&](const RorUdad::VoiceClip& finished) { clip = finished; };
        recorder.onFailure = [&](const QString& text) { failures.append(text); };
        connect(&recorder, &VoiceRecorder::levelChanged, this,
                [&] { loudest = std::max(loudest, recorder.level()); });

        recorder.start();
        QVERIFY(QTest::qWaitFor([&] { return recorder.phase() != Phase::Authorizing; }, 5000));
        QCOMPARE(recorder.phase(), Phase::Recording);
        const QString path = recorder.filePath();
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                                     .filePath(VorlaShell::RecordingsFolder::name));

        // Silence until the first samples arrive, so that nothing of the speech is lost while
        // the stream connects; then the speech whole.
        const std::vector<qint16> silence(320, 0);
        std::size_t silencePlayed = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (microphone.drained()) {
                    microphone.play(silence);
                    silencePlayed += silence.size();
                }
                return !microphone.write() || recorder.seconds() > 0;
            },
            5000));
        // The speech at the pace it is spoken, so the meter hears it.
        QElapsedTimer playing;
        playing.start();
        std::size_t played = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto due = std::min(m_speech.size(), std::size_t(playing.elapsed() * 16));
                if (due > played) {
                    microphone.play(
                        {m_speech.begin() + qsizetype(played), m_speech.begin() + qsizetype(due)});
                    played = due;
                }
                return !microphone.write() || (played == m_speech.size() && microphone.drained());
            },
            20'000));
        QVERIFY(microphone.drained());
        // Until the meter has seen everything arrive: the silence as well as the speech, or a
        // slow server would cut the speech's end.
        const double everything = double(silencePlayed + m_speech.size()) / 16'000;
        double seen = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const double now = recorder.seconds();
                const bool settled = now == seen && now >= everything;
                seen = now;
                return settled;
            },
            10'000));

        recorder.finishRecording();
        QVERIFY(QTest::qWaitFor([&] { return !recorder.isActive(); }, 10'000));
        QCOMPARE(failures, QStringList());
        QVERIFY(clip.has_value());
        QVERIFY(!QFile::exists(path));

        // After the leading silence the clip is the speech, sample for sample (within the
        // rounding of the float samples), and nothing else.
        const auto frames = (clip->data().size() - 44) / 2;
        const char* pcm = clip->data().constData() + 44;
        const auto firstSound = [](auto count, auto at) {
            qsizetype i = 0;
            while (i < count && at(i) == 0)
                ++i;
            return i;
        };
        const qsizetype clipStart =
            firstSound(frames, [&](qsizetype i) { return qFromLittleEndian<qint16>(pcm + 2 * i); });
        const qsizetype speechStart = firstSound(
            qsizetype(m_speech.size()), [&](qsizetype i) { return m_speech[std::size_t(i)]; });
        QCOMPARE(frames - clipStart, qsizetype(m_speech.size()) - speechStart);
        for (qsizetype i = 0; i < frames - clipStart; ++i) {
            const int got = qFromLittleEndian<qint16>(pcm + 2 * (clipStart + i));
            const int sent = m_speech[std::size_t(speechStart + i)];
            if (std::abs(got - sent) > 1)
                QFAIL(qPrintable(
                    QStringLiteral("sample %1: %2, played %3").arg(i).arg(got).arg(sent)));
        }
    }

    void sourceRemovedWhileRecording()
    {
        auto microphone =
            std::make_unique<PipeMicrophone>(QStringLiteral("vorla_test_gone_%1").arg(::getpid()));
        QVERIFY(microphone->loaded());
        QVERIFY(QTest::qWaitFor([&] { return deviceListed(microphone->id()); }, 5000));

        VoiceRecorder recorder(VorlaCore::Clock::system(),
                               QtAudioInput::factory(VorlaCore::Clock::system(), microphone->id()));
        QStringList failures;
        recorder.onFailure = [&](const QString& text) { failures.append(text); };
        recorder.start();
        QVERIFY(QTest::qWaitFor([&] { return recorder.phase() != Phase::Authorizing; }, 5000));
        QCOMPARE(recorder.phase(), Phase::Recording);
        const QString path = recorder.filePath();

        microphone->unload();
        QVERIFY(QTest::qWaitFor([&] { return !recorder.isActive(); }, 5000));
        QCOMPARE(failures, QStringList{VoiceRecorder::interruptedText});
        QVERIFY(!QFile::exists(path));
    }

private:
    QTemporaryDir m_files;
    std::vector<qint16> m_speech;
};

VORLA_DESKTOP_TEST_MAIN(TestVoiceRecorderDesktop, QCoreApplication)
#include "tst_voice_recorder_desktop.moc"
