#include "voice/QtAudioInput.h"
#include "voice/VoiceRecorder.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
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
using Phase = VorlaShell::AbstractVoiceRecorder::Phase;

namespace {

std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The samples of a mono 16-bit WAV file, taken to 16 kHz by linear interpolation.
std::vector<qint16> speechAt16kHz(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") ||
        qFromLittleEndian<quint16>(bytes.constData() + 22) != 1 ||
        qFromLittleEndian<quint16>(bytes.constData() + 34) != 16)
        return {};
    const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    // Walk the chunks to "data".
    qsizetype at = 12;
    while (at + 8 <= bytes.size() && bytes.mid(at, 4) != "data")
        at += 8 + qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    if (at + 8 > bytes.size())
        return {};
    const qsizetype count =
        std::min<qsizetype>(qFromLittleEndian<quint32>(bytes.constData() + at + 4),
                            bytes.size() - at - 8) /
        2;
    const char* pcm = bytes.constData() + at + 8;
    const auto sample = [&](qsizetype i) {
        return double(qFromLittleEndian<qint16>(pcm + 2 * std::min(i, count - 1)));
    };
    std::vector<qint16> out;
    const auto outCount = qsizetype(double(count) * 16'000 / rate);
    for (qsizetype i = 0; i < outCount; ++i) {
        const double position = double(i) * rate / 16'000;
        const auto left = qsizetype(position);
        const double fraction = position - double(left);
        out.push_back(
            qint16(std::lround(sample(left) * (1 - fraction) + sample(left + 1) * fraction)));
    }
    return out;
}

// A microphone of our own in the session's sound server: a pipe source fed through a FIFO
// that the server creates (it refuses one that exists).
class PipeMicrophone {
public:
    explicit PipeMicrophone(const QString& name) : m_name(name)
    {
        m_fifo = m_directory.filePath(QStringLiteral("microphone"));
        m_module = run(QStringLiteral("pactl"),
                       {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                        QStringLiteral("source_name=") + name, QStringLiteral("file=") + m_fifo,
                        QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                        QStringLiteral("channels=1")})
                       .value_or(QString());
    }
    ~PipeMicrophone()
    {
        if (m_writer >= 0)
            ::close(m_writer);
        unload();
    }

    bool loaded() const { return !m_module.isEmpty(); }
    QByteArray id() const { return m_name.toUtf8(); }
    void unload()
    {
        if (!m_module.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
        m_module.clear();
    }

    // Queues the samples; write() hands them to the FIFO as it takes them.
    void play(const std::vector<qint16>& samples)
    {
        m_queue.append(reinterpret_cast<const char*>(samples.data()),
                       qsizetype(samples.size() * sizeof(qint16)));
    }
    bool write()
    {
        if (m_writer < 0)
            m_writer = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_writer < 0)
            return false;
        while (!m_queue.isEmpty()) {
            const ssize_t written =
                ::write(m_writer, m_queue.constData(), std::size_t(m_queue.size()));
            if (written < 0)
                return errno == EAGAIN;
            m_queue.remove(0, written);
        }
        return true;
    }
    bool drained() const { return m_queue.isEmpty(); }

private:
    QTemporaryDir m_directory;
    QString m_name;
    QString m_fifo;
    QString m_module;
    QByteArray m_queue;
    int m_writer = -1;
};

bool deviceListed(const QByteArray& id)
{
    const auto inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const QAudioDevice& device) { return device.id() == id; });
}

} // namespace

class TestVoiceRecorderDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("VORLA_DESKTOP_SESSION"))
            QSKIP("needs scripts/desktop-session.sh");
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

        // The recorder's own choice of directory: the system's temporary one.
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

QTEST_GUILESS_MAIN(TestVoiceRecorderDesktop)
#include "tst_voice_recorder_desktop.moc"
