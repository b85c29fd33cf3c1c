#include "voice/RecordingFile.h"
#include "voice/RecordingsFolder.h"
#include "voice/VoiceRecorder.h"

#include "FakeAudioInput.h"
#include "TestClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using VorlaShell::RecordingFile;
using VorlaShell::RecordingsFolder;
using VorlaShell::VoiceRecorder;
using VorlaTest::FakeAudioInput;
using VorlaTest::FakeMicrophone;
using VorlaTest::TestClock;
using Phase = VorlaShell::Recorder::Phase;

namespace {

QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return QStringLiteral("idle");
    case Phase::Authorizing:
        return QStringLiteral("authorizing");
    case Phase::Recording:
        return QStringLiteral("recording");
    case Phase::Processing:
        return QStringLiteral("processing");
    }
    return {};
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 07777;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file named like a recording, with bytes of its own, as a killed run leaves it.
QString leaveRecording(const QString& folder, const QString& name = {})
{
    const QString path =
        QDir(folder).filePath(name.isEmpty() ? RecordingFile::fileName(QUuid::createUuid()) : name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    file.write("caff");
    return path;
}

// Lets every conversion on the worker threads end and delivers its result.
void settleConversions()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A recorder on the fake microphone and the test clock, recording into a private directory,
// with every phase it passes through and every outcome written down.
struct Bench {
    TestClock clock;
    FakeMicrophone microphone;
    QTemporaryDir directory;
    std::unique_ptr<VoiceRecorder> recorder;
    QStringList phases;
    QStringList outcomes;
    QList<RorUdad::VoiceClip> clips;
    QStringList filesSeen;

    explicit Bench(QString folder = {})
    {
        recorder =
            std::make_unique<VoiceRecorder>(clock, FakeAudioInput::factory(microphone, clock),
                                            folder.isEmpty() ? directory.path() : folder);
        QObject::connect(recorder.get(), &VoiceRecorder::phaseChanged, recorder.get(), [this] {
            phases.append(phaseName(recorder->phase()));
            if (recorder->phase() == Phase::Recording)
                filesSeen.append(recorder->filePath());
        });
        recorder->onFinished = [this](const RorUdad::VoiceClip& clip) {
            clips.append(clip);
            outcomes.append(QStringLiteral("clip %1").arg(clip.seconds()));
        };
        recorder->onFailure = [this](const QString& text) {
            // The recorder is at rest before it reports.
            QCOMPARE(recorder->phase(), Phase::Idle);
            QCOMPARE(recorder->level(), 0.0f);
            QVERIFY(recorder->filePath().isEmpty());
            outcomes.append(text);
        };
    }

    QStringList files() const
    {
        return QDir(directory.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    void run(const QString& step)
    {
        if (step == u"start") {
            recorder->start();
        } else if (step == u"turn") {
            QCoreApplication::processEvents();
        } else if (step.startsWith(u"clock ")) {
            clock.advance(std::chrono::milliseconds(step.mid(6).toInt()));
        } else if (step == u"finish") {
            recorder->finishRecording();
        } else if (step == u"discard") {
            recorder->discardRecording();
        } else if (step == u"fatal") {
            if (microphone.failNow)
                microphone.failNow();
            QCoreApplication::processEvents();
        } else if (step == u"convert") {
            settleConversions();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
};

} // namespace

class TestVoiceRecorder : public QObject {
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void finishesByItselfAt298Seconds();
    void meter_data();
    void meter();
    void recordingFile();
    void staleConversionIsDropped();
    void writeFailure_data();
    void writeFailure();
    void unusableFolder_data();
    void unusableFolder();
    void privateFolder();
    void ownFolderByDefault();
    void leftoversAreRemoved();
    void oldLeftoversOnlyWhenUntouched();
    void recordingInAnotherProcessStays();
    void conversionKeepsItsFileFromTheCleanup();
    void conversion_data();
    void conversion();
};

void TestVoiceRecorder::transitions_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("phases");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("inputsMade");

    const QString cannotStart = VoiceRecorder::cannotStartText;
    const QString didNotStart = VoiceRecorder::microphoneDidNotStartText;
    const QString notPrepared = VoiceRecorder::notPreparedText;
    const QString interrupted = VoiceRecorder::interruptedText;

    QTest::newRow("authorizing until the next turn") << true << true << "start"
                                                     << "authorizing" << QStringList() << 0;
    QTest::newRow("recorded and converted")
        << true << true << "start,turn,clock 300,finish,convert"
        << "authorizing recording processing idle" << QStringList{"clip 0.3"} << 1;
    QTest::newRow("a quarter second is long enough")
        << true << true << "start,turn,clock 250,finish,convert"
        << "authorizing recording processing idle" << QStringList{"clip 0.25"} << 1;
    QTest::newRow("shorter is not")
        << true << true << "start,turn,clock 240,finish,convert"
        << "authorizing recording processing idle" << QStringList{notPrepared} << 1;
    QTest::newRow("no device") << false << true << "start,turn"
                               << "authorizing idle" << QStringList{cannotStart} << 1;
    QTest::newRow("device does not start") << true << false << "start,turn"
                                           << "authorizing idle" << QStringList{didNotStart} << 1;
    QTest::newRow("discard while authorizing") << true << true << "start,discard,turn,clock 500"
                                               << "authorizing idle" << QStringList() << 0;
    QTest::newRow("finish while authorizing discards")
        << true << true << "start,finish,turn,clock 500"
        << "authorizing idle" << QStringList() << 0;
    QTest::newRow("start while authorizing, recording or processing")
        << true << true << "start,start,turn,start,clock 300,finish,start,convert"
        << "authorizing recording processing idle" << QStringList{"clip 0.3"} << 1;
    QTest::newRow("discard while recording")
        << true << true << "start,turn,clock 300,discard,convert,clock 500"
        << "authorizing recording idle" << QStringList() << 1;
    QTest::newRow("fatal source error while recording")
        << true << true << "start,turn,clock 300,fatal,convert"
        << "authorizing recording idle" << QStringList{interrupted} << 1;
    QTest::newRow("discard while processing")
        << true << true << "start,turn,clock 300,finish,discard,convert"
        << "authorizing recording processing idle" << QStringList() << 1;
    QTest::newRow("finish while processing discards")
        << true << true << "start,turn,clock 300,finish,finish,convert"
        << "authorizing recording processing idle" << QStringList() << 1;
    QTest::newRow("a new recording after a failure")
        << false << true << "start,turn,start"
        << "authorizing idle authorizing" << QStringList{cannotStart} << 1;
}

void TestVoiceRecorder::transitions()
{
    QFETCH(bool, available);
    QFETCH(bool, starts);
    QFETCH(QString, steps);
    QFETCH(QString, phases);
    QFETCH(QStringList, outcomes);
    QFETCH(int, inputsMade);

    Bench bench;
    bench.microphone.available = available;
    bench.microphone.starts = starts;
    for (const QString& step : steps.split(u','))
        bench.run(step);

    QCOMPARE(bench.phases.join(u' '), phases);
    QCOMPARE(bench.outcomes, outcomes);
    QCOMPARE(bench.microphone.inputsMade, inputsMade);
    // Nothing keeps running once the recorder is at rest, and nothing is left on disk.
    if (!bench.recorder->isActive()) {
        QCOMPARE(bench.recorder->level(), 0.0f);
        QCOMPARE(bench.clock.pendingCount(), 0);
        QCOMPARE(bench.files(), QStringList());
        QVERIFY(!bench.microphone.running);
    }
}

void TestVoiceRecorder::finishesByItselfAt298Seconds()
{
    Bench bench;
    bench.recorder->start();
    QCoreApplication::processEvents();
    QCOMPARE(bench.recorder->phase(), Phase::Recording);

    bench.clock.advance(297'950ms);
    QCOMPARE(bench.recorder->phase(), Phase::Recording);
    QCOMPARE(bench.recorder->seconds(), 297.95);

    QElapsedTimer conversion;
    conversion.start();
    bench.clock.advance(50ms);
    QCOMPARE(bench.recorder->phase(), Phase::Processing);
    // The main thread only hands the file over.
    const qint64 handOver = conversion.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return !bench.recorder->isActive(); }, 10'000));
    qInfo("converting a 298 s clip: %lld ms, of which %lld ms on the main thread",
          conversion.elapsed(), handOver);

    QCOMPARE(bench.outcomes, QStringList{"clip 298"});
    const RorUdad::VoiceClip& clip = bench.clips.constFirst();
    QCOMPARE(clip.data().size(), 44 + 2 * 298 * 16'000);
    // The fake's square wave survives the round trip through the file and the float samples.
    const char* pcm = clip.data().constData() + 44;
    QCOMPARE(qFromLittleEndian<qint16>(pcm), qint16(1000));
    QCOMPARE(qFromLittleEndian<qint16>(pcm + 2), qint16(-1000));
    QCOMPARE(bench.recorder->seconds(), 298.0);
    QCOMPARE(bench.files(), QStringList());
}

void TestVoiceRecorder::meter_data()
{
    QTest::addColumn<int>("amplitude");
    QTest::addColumn<float>("level");

    // dBFS of the square wave = 20 log10(amplitude / 32768).
    QTest::newRow("silence") << 0 << 0.0f;
    QTest::newRow("-55 dB and below") << 58 << 0.0f;
    QTest::newRow("-32.5 dB, the middle") << 777 << 0.5f;
    QTest::newRow("-20 dB") << 3277 << 0.7778f;
    QTest::newRow("-10 dB and above") << 10'363 << 1.0f;
    QTest::newRow("full scale") << 32'767 << 1.0f;
}

void TestVoiceRecorder::meter()
{
    QFETCH(int, amplitude);
    QFETCH(float, level);

    Bench bench;
    bench.microphone.amplitude = qint16(amplitude);
    QSignalSpy seconds(bench.recorder.get(), &VoiceRecorder::secondsChanged);
    QSignalSpy levels(bench.recorder.get(), &VoiceRecorder::levelChanged);
    bench.recorder->start();
    QCoreApplication::processEvents();

    // Nothing is measured between the ticks.
    bench.clock.advance(49ms);
    QCOMPARE(seconds.count(), 0);
    QCOMPARE(bench.recorder->level(), 0.0f);

    bench.clock.advance(1ms);
    QCOMPARE(bench.recorder->seconds(), 0.05);
    QVERIFY2(std::fabs(bench.recorder->level() - level) < 1e-3f,
             qPrintable(QString::number(double(bench.recorder->level()))));
    bench.clock.advance(950ms);
    QCOMPARE(bench.recorder->seconds(), 1.0);
    QCOMPARE(seconds.count(), 20);
    // A steady signal changes the level once.
    QCOMPARE(levels.count(), level == 0.0f ? 0 : 1);

    bench.recorder->finishRecording();
    QCOMPARE(bench.recorder->level(), 0.0f);
    settleConversions();
}

void TestVoiceRecorder::recordingFile()
{
    Bench bench;
    bench.recorder->start();
    QVERIFY(bench.recorder->filePath().isEmpty());
    QCOMPARE(bench.files(), QStringList());
    QCoreApplication::processEvents();

    const QString path = bench.recorder->filePath();
    const QFileInfo info(path);
    QCOMPARE(info.absolutePath(), QFileInfo(bench.directory.path()).absoluteFilePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^vorla-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                               "[0-9A-F]{4}-[0-9A-F]{12}\\.caf$"))
                 .match(info.fileName())
                 .hasMatch(),
             qPrintable(info.fileName()));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // The file holds the header and every sample as it arrives.
    bench.clock.advance(100ms);
    QCOMPARE(QFileInfo(path).size(), RecordingFile::headerSize + 2 * 1600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.left(4), QByteArray("caff"));
    QCOMPARE(bytes.mid(28, 4), QByteArray("lpcm"));
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 44), 1u); // one channel
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 48), 16u);
    QCOMPARE(qFromLittleEndian<qint16>(bytes.constData() + RecordingFile::headerSize),
             qint16(1000));

    // What the device still held when it stopped belongs to the message.
    bench.clock.advance(200ms);
    bench.microphone.tailFrames = 80;
    bench.recorder->finishRecording();
    QVERIFY(bench.recorder->filePath().isEmpty());
    settleConversions();
    QCOMPARE(bench.outcomes, QStringList{"clip 0.305"});
    QVERIFY(!QFile::exists(path));
    QCOMPARE(bench.files(), QStringList());

    // Each recording gets a file of its own.
    bench.recorder->start();
    QCoreApplication::processEvents();
    QVERIFY(bench.recorder->filePath() != path);
    bench.recorder->discardRecording();
    QCOMPARE(bench.files(), QStringList());
}

void TestVoiceRecorder::staleConversionIsDropped()
{
    Bench bench;
    bench.recorder->start();
    QCoreApplication::processEvents();
    bench.clock.advance(2s);
    bench.recorder->finishRecording();
    QCOMPARE(bench.recorder->phase(), Phase::Processing);

    // Discarded while converting, then recorded again before the first conversion reports.
    bench.recorder->discardRecording();
    bench.recorder->start();
    QCoreApplication::processEvents();
    bench.clock.advance(500ms);
    bench.recorder->finishRecording();
    settleConversions();

    QCOMPARE(bench.outcomes, QStringList{"clip 0.5"});
    QCOMPARE(bench.files(), QStringList());

    // A recorder that is gone while its conversion runs: the file is still deleted, and
    // nothing is reported to anyone.
    bench.recorder->start();
    QCoreApplication::processEvents();
    bench.clock.advance(1s);
    bench.recorder->finishRecording();
    bench.recorder.reset();
    settleConversions();
    QCOMPARE(bench.outcomes, QStringList{"clip 0.5"});
    QCOMPARE(bench.files(), QStringList());
}

void TestVoiceRecorder::writeFailure_data()
{
    QTest::addColumn<bool>("finishAtOnce");
    QTest::newRow("noticed by the recorder") << false;
    QTest::newRow("finished before it is noticed") << true;
}

void TestVoiceRecorder::writeFailure()
{
    QFETCH(bool, finishAtOnce);

    // A file that may not grow past the header and 100 ms of samples, as on a full disk.
    struct rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = rlim_t(RecordingFile::headerSize + 2 * 1600);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    });

    Bench bench;
    bench.recorder->start();
    QCoreApplication::processEvents();
    bench.clock.advance(100ms);
    QCOMPARE(bench.recorder->phase(), Phase::Recording);
    bench.clock.advance(10ms);
    if (finishAtOnce)
        bench.recorder->finishRecording();
    QCoreApplication::processEvents();
    settleConversions();

    QCOMPARE(bench.outcomes, QStringList{VoiceRecorder::interruptedText});
    QCOMPARE(bench.recorder->phase(), Phase::Idle);
    QCOMPARE(bench.files(), QStringList());
    QCOMPARE(bench.clock.pendingCount(), 0);
}

void TestVoiceRecorder::unusableFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("under a file") << "under a file"
                                  << "Not a directory";
    QTest::newRow("a link to a folder") << "link"
                                        << "Not a directory";
    QTest::newRow("a relative name") << "relative"
                                     << "No such file or directory";
    QTest::newRow("no room for the file") << "file size limit"
                                          << "File too large";
    QTest::newRow("read-only folder") << "read-only"
                                      << "Permission denied";
    QTest::newRow("another user's folder") << "other owner"
                                           << "Operation not permitted";
}

void TestVoiceRecorder::unusableFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir parent;
    QString folder = parent.filePath(QStringLiteral("recordings"));
    struct rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    });
    if (kind == u"under a file") {
        QFile file(parent.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = file.fileName() + QStringLiteral("/recordings");
    } else if (kind == u"link") {
        QVERIFY(QDir().mkdir(parent.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(parent.filePath(QStringLiteral("elsewhere")), folder));
    } else if (kind == u"relative") {
        folder = QStringLiteral("recordings");
    } else if (kind == u"file size limit") {
        struct rlimit limited = previous;
        limited.rlim_cur = 10;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    } else if (kind == u"read-only") {
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    } else if (kind == u"other owner") {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder away");
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }

    // The log keeps the system's reason; the member reads what went wrong in their words.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
    const QString current = QDir::currentPath();
    QTemporaryDir working;
    QVERIFY(QDir::setCurrent(working.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(current); });
    Bench bench(folder);
    bench.recorder->start();
    QCoreApplication::processEvents();
    QCOMPARE(bench.outcomes, QStringList{VoiceRecorder::cannotSaveText()});
    QCOMPARE(VoiceRecorder::cannotSaveText(),
             QStringLiteral("Vorla AI couldn’t save the recording on this computer."));
    QCOMPARE(bench.microphone.started, 0);
    QCOMPARE(bench.recorder->phase(), Phase::Idle);
    // Nothing was written anywhere, least of all into the current directory.
    QCOMPARE(entries(working.path()), QStringList());
    if (kind == u"link")
        QCOMPARE(entries(parent.filePath(QStringLiteral("elsewhere"))), QStringList());
    else if (QFileInfo(folder).isDir())
        QCOMPARE(entries(folder), QStringList());
}

void TestVoiceRecorder::privateFolder()
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("recordings"));

    // Missing: made, for the member alone.
    {
        Bench bench(folder);
        bench.recorder->start();
        QCoreApplication::processEvents();
        QCOMPARE(bench.recorder->phase(), Phase::Recording);
        QCOMPARE(QFileInfo(bench.recorder->filePath()).absolutePath(), folder);
        QCOMPARE(modeOf(folder), mode_t(0700));
        bench.recorder->discardRecording();
        QCOMPARE(entries(folder), QStringList());
    }
    // A folder of ours that others may enter is closed again.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QVERIFY(RecordingsFolder::prepare(folder).has_value());
    QCOMPARE(modeOf(folder), mode_t(0700));
    // Only the folder itself is made, never the folders above it.
    QCOMPARE(RecordingsFolder::prepare(parent.filePath(QStringLiteral("a/b"))).error(), ENOENT);
    QVERIFY(!QFileInfo::exists(parent.filePath(QStringLiteral("a"))));
}

void TestVoiceRecorder::ownFolderByDefault()
{
    // A temporary folder that does not exist once sent the recording into the current one.
    QTemporaryDir runtime;
    QTemporaryDir working;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    const QString current = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
        qputenv("TMPDIR", previousTemporary);
        QDir::setCurrent(current);
    });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("TMPDIR", QFile::encodeName(runtime.filePath(QStringLiteral("missing"))));
    QVERIFY(QDir::setCurrent(working.path()));

    const QString folder = runtime.filePath(QStringLiteral("vorla-ai"));
    QCOMPARE(RecordingsFolder::defaultPath(), folder);
    TestClock clock;
    FakeMicrophone microphone;
    VoiceRecorder recorder(clock, FakeAudioInput::factory(microphone, clock));
    QStringList failures;
    recorder.onFailure = [&](const QString& text) { failures.append(text); };
    recorder.start();
    QCoreApplication::processEvents();
    QCOMPARE(failures, QStringList());
    QCOMPARE(recorder.phase(), Phase::Recording);
    QCOMPARE(QFileInfo(recorder.filePath()).absolutePath(), folder);
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(recorder.filePath()), mode_t(0600));
    QCOMPARE(entries(working.path()), QStringList());
    recorder.discardRecording();
    QCOMPARE(entries(folder), QStringList());
}

void TestVoiceRecorder::leftoversAreRemoved()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Left by runs that ended without cleaning up: the program's own files.
    const QString killed = leaveRecording(folder.path());
    QString closed;
    {
        auto file = RecordingFile::create(folder.path());
        QVERIFY(file.has_value());
        closed = file->path();
    }
    // Everything else stays.
    auto live = RecordingFile::create(folder.path());
    QVERIFY(live.has_value());
    const QStringList kept{
        leaveRecording(folder.path(), QStringLiteral("vorla-voice-") + id.toLower() + ".caf"),
        leaveRecording(folder.path(), RecordingFile::fileName(QUuid::createUuid()) + ".part"),
        leaveRecording(folder.path(),
                       QStringLiteral("vorla-voice-") + id.toUpper().replace(u'-', u'_') + ".caf"),
        leaveRecording(folder.path(), QStringLiteral("vorla-voice-.caf")),
        leaveRecording(folder.path(), QStringLiteral("notes.caf")),
        live->path(),
    };
    const QString target = leaveRecording(elsewhere.path(), QStringLiteral("target"));
    const QString link = folder.filePath(RecordingFile::fileName(QUuid::createUuid()));
    QVERIFY(QFile::link(target, link));
    const QString directory = folder.filePath(RecordingFile::fileName(QUuid::createUuid()));
    QVERIFY(QDir().mkdir(directory));
    QString foreign;
    if (::geteuid() == 0) {
        foreign = leaveRecording(folder.path());
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    for (const QString& path : kept)
        QVERIFY(!path.isEmpty());

    QCOMPARE(RecordingsFolder::removeLeftovers(folder.path()), 2);
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(!QFileInfo::exists(closed));
    for (const QString& path : kept)
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(target));
    QVERIFY(QFileInfo(directory).isDir());
    if (!foreign.isEmpty())
        QVERIFY(QFileInfo::exists(foreign));

    // The live one goes when its recorder lets go of it.
    live->remove();
    QVERIFY(!QFileInfo::exists(kept.last()));

    // Through a link the folder is not looked at.
    const QString linkedFolder = elsewhere.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(folder.path(), linkedFolder));
    const QString behindLink = leaveRecording(folder.path());
    QCOMPARE(RecordingsFolder::removeLeftovers(linkedFolder), 0);
    QVERIFY(QFileInfo::exists(behindLink));
    // Nor a relative name, which would be the current directory.
    QCOMPARE(RecordingsFolder::removeLeftovers(QString()), 0);
}

void TestVoiceRecorder::oldLeftoversOnlyWhenUntouched()
{
    QTemporaryDir folder;
    const QString fresh = leaveRecording(folder.path());
    const QString old = leaveRecording(folder.path());
    QFile file(old);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-11 * 60),
                             QFileDevice::FileModificationTime));
    file.close();

    QCOMPARE(RecordingsFolder::removeLeftovers(folder.path(), std::chrono::minutes(10)), 1);
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(!QFileInfo::exists(old));
}

void TestVoiceRecorder::recordingInAnotherProcessStays()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(RecordingFile::fileName(QUuid::createUuid()));
    const QByteArray name = QFile::encodeName(path);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    // Another running program records into the same folder: only system calls after the fork.
    const pid_t other = ::fork();
    QVERIFY(other >= 0);
    if (other == 0) {
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0)
            ::_exit(1);
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    QCOMPARE(::read(ready[0], &done, 1), ssize_t(1));
    ::close(ready[0]);

    QCOMPARE(RecordingsFolder::removeLeftovers(folder.path()), 0);
    QVERIFY(QFileInfo::exists(path));

    // Killed in the middle of it: the next start takes what it left.
    QCOMPARE(::kill(other, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(other, &status, 0), other);
    QCOMPARE(RecordingsFolder::removeLeftovers(folder.path()), 1);
    QVERIFY(!QFileInfo::exists(path));
}

void TestVoiceRecorder::conversionKeepsItsFileFromTheCleanup()
{
    Bench bench;
    bench.recorder->start();
    QCoreApplication::processEvents();
    bench.clock.advance(500ms);
    // The conversion waits for a worker; meanwhile the cleanup runs.
    QSemaphore release;
    const int previous = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] {
        release.release();
        QThreadPool::globalInstance()->setMaxThreadCount(previous);
    });
    QSemaphore started;
    QThreadPool::globalInstance()->start([&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    bench.recorder->finishRecording();
    QCOMPARE(bench.recorder->phase(), Phase::Processing);
    QCOMPARE(bench.files().size(), 1);

    QCOMPARE(RecordingsFolder::removeLeftovers(bench.directory.path()), 0);
    QCOMPARE(bench.files().size(), 1);
    release.release();
    settleConversions();
    QCOMPARE(bench.outcomes, QStringList{"clip 0.5"});
    QCOMPARE(bench.files(), QStringList());
}

void TestVoiceRecorder::conversion_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("accepted");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("sound") << 0 << QByteArray() << 1600 << 0.25 << true;
    QTest::newRow("too short") << 0 << QByteArray() << 1600 << 0.249 << false;
    QTest::newRow("duration not a number") << 0 << QByteArray() << 1600 << nan << false;
    QTest::newRow("not ours") << 0 << QByteArray("RIFF") << 1600 << 1.0 << false;
    // 44100 Hz as a big-endian double.
    QTest::newRow("another rate") << 20 << QByteArray::fromHex("40e5888000000000") << 1600 << 1.0
                                  << false;
    QTest::newRow("stereo") << 44 << QByteArray::fromHex("00000002") << 1600 << 1.0 << false;
    QTest::newRow("float samples") << 32 << QByteArray::fromHex("00000003") << 1600 << 1.0 << false;
    QTest::newRow("no frames") << 0 << QByteArray() << 0 << 1.0 << false;
    QTest::newRow("half a frame") << 0 << QByteArray() << -1 << 1.0 << false;
    QTest::newRow("more than five minutes") << 0 << QByteArray() << 4'800'001 << 301.0 << false;
    QTest::newRow("at most five minutes") << 0 << QByteArray() << 4'800'000 << 300.0 << true;
}

void TestVoiceRecorder::conversion()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, patch);
    QFETCH(int, frames);
    QFETCH(double, duration);
    QFETCH(bool, accepted);

    QTemporaryDir directory;
    auto file = RecordingFile::create(directory.path());
    QVERIFY(file.has_value());
    const QString path = file->path();
    const std::vector<qint16> samples(std::size_t(std::max(frames, 1)), 100);
    if (frames != 0)
        QVERIFY(file->append(samples));
    QFile edit(path);
    QVERIFY(edit.open(QIODevice::ReadWrite));
    if (frames < 0)
        edit.resize(edit.size() - 1);
    if (!patch.isEmpty()) {
        QVERIFY(edit.seek(offset));
        QCOMPARE(edit.write(patch), patch.size());
    }
    edit.close();

    const auto clip = VorlaShell::convertRecording(std::move(*file), duration);
    QCOMPARE(clip.has_value(), accepted);
    if (clip)
        QCOMPARE(clip->seconds(), double(frames) / 16'000);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestVoiceRecorder)
#include "tst_voice_recorder.moc"
