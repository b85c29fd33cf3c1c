/*
 * Turns microphone samples into a finished voice clip by moving through four phases: idle,
 * authorizing, recording and processing. start() queues begin(), which opens the input and the
 * file; received() then writes samples while meterTick() publishes time and level, and
 * finishRecording() hands the file to a worker whose result returns through converted(). Queued
 * steps carry the generation they were made under, and a discard renews it, so late ones find
 * themselves stale and do nothing. Failures pass through fail(), which returns to idle before it
 * reports.
 */
#include "voice/VoiceRecorder.h"

#include "voice/QtAudioInput.h"
#include "voice/RecordingsFolder.h"

#include "config/AppIdentity.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcVoice, "ai.vorla.desktop.voice")

using Clip = std::optional<RorUdad::VoiceClip>;

} // namespace

VoiceRecorder::VoiceRecorder(VorlaCore::Clock& clock, AudioInputFactory makeInput,
                             QString directory, QObject* parent)
    : QObject(parent), m_clock(clock),
      m_makeInput(makeInput ? std::move(makeInput) : QtAudioInput::factory(clock)),
      m_directory(directory.isEmpty() ? RecordingsFolder::defaultPath() : std::move(directory))
{
    // The three signals are folded into one plain callback, so a single start() may call it
    // several times.
    const auto meterChanged = [this] {
        if (onMeterChanged)
            onMeterChanged();
    };
    connect(this, &VoiceRecorder::phaseChanged, this, meterChanged);
    connect(this, &VoiceRecorder::secondsChanged, this, meterChanged);
    connect(this, &VoiceRecorder::levelChanged, this, meterChanged);
}

VoiceRecorder::~VoiceRecorder()
{
    // Unlike discardRecording(), this changes no phase and emits no signal. The callbacks are
    // cleared before stop(), so that samples or errors delivered while stopping cannot reach a
    // half-destroyed recorder.
    m_meter.cancel();
    if (auto input = std::move(m_input)) {
        input->onSamples = nullptr;
        input->onFatalError = nullptr;
        input->stop();
    }
    // A conversion under way deletes its own file.
    if (m_file)
        m_file->remove();
}

QString VoiceRecorder::cannotSaveText()
{
    return VorlaCore::VorlaAppIdentity::displayName() +
           QStringLiteral(" couldn’t save the recording on this computer.");
}

float VoiceRecorder::levelForPower(float decibels)
{
    // Maps -55 dB to 0 and -10 dB to 1: for instance -32.5 dB gives 22.5 / 45 = 0.5, and anything
    // louder than -10 dB is capped below.
    const float level = (decibels + 55.0f) / 45.0f;
    // Written so that NaN, which compares false, gives 0.
    if (!(level > 0.0f))
        return 0.0f;
    return std::min(level, 1.0f);
}

float VoiceRecorder::powerOf(std::span<const qint16> samples)
{
    // Without this an empty window would divide zero by zero.
    if (samples.empty())
        return -std::numeric_limits<float>::infinity();
    double sum = 0;
    for (const qint16 sample : samples) {
        // Dividing by 32768 keeps x within -1 to 1, so full scale is 0 dB. A steady 16384 gives x
        // = 0.5, a mean square of 0.25 and about -6 dB.
        const double x = double(sample) / 32768.0;
        sum += x * x;
    }
    const float meanSquare = float(sum / double(samples.size()));
    // The factor is 10, not 20, because the mean square is already a power. All-zero samples give
    // log10(0), which is -infinity and becomes level 0.
    return 10.0f * std::log10(meanSquare);
}

void VoiceRecorder::start()
{
    if (m_phase != Phase::Idle)
        return;
    // Renewed first: a listener that discards on the phase change must win over this start.
    m_generation = QUuid::createUuid();
    m_frames = 0;
    m_writeFailed = false;
    m_windowNext = 0;
    m_windowFilled = 0;
    setSeconds(0);
    setLevel(0);
    setPhase(Phase::Authorizing);
    // The desktop asks no permission for the microphone; the phase still lasts one loop turn,
    // so the panel sees it and a discard in between is honoured.
    const QUuid generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { begin(generation); }, Qt::QueuedConnection);
}

void VoiceRecorder::begin(const QUuid& generation)
{
    // A discard since start() has renewed the generation or left the phase, so nothing is opened.
    if (generation != m_generation || m_phase != Phase::Authorizing)
        return;
    // The input is prepared before the folder and file are touched, so a microphone that is not
    // ready leaves no file behind.
    m_input = m_makeInput();
    if (!m_input || !m_input->prepare()) {
        fail(cannotStartText);
        return;
    }
    if (const auto ready = RecordingsFolder::prepare(m_directory); !ready) {
        qCWarning(lcVoice, "the recordings folder %s cannot be used: %s",
                  qUtf8Printable(m_directory), std::strerror(ready.error()));
        fail(cannotSaveText());
        return;
    }
    auto file = RecordingFile::create(m_directory);
    if (!file) {
        qCWarning(lcVoice, "the recording file could not be created in %s: %s",
                  qUtf8Printable(m_directory), std::strerror(file.error()));
        fail(cannotSaveText());
        return;
    }
    // The file must be in place before the input starts, because received() drops samples when
    // there is none.
    m_file = std::move(*file);
    m_input->onSamples = [this](std::span<const qint16> samples) { received(samples); };
    m_input->onFatalError = [this, generation] {
        // The input may be inside its own signal: it is stopped from a later turn.
        QMetaObject::invokeMethod(
            this, [this, generation] { interrupt(generation); }, Qt::QueuedConnection);
    };
    if (!m_input->start()) {
        fail(microphoneDidNotStartText);
        return;
    }
    // The phase comes before the meter, since a tick outside Recording ends without arming
    // another.
    setPhase(Phase::Recording);
    scheduleMeter();
}

void VoiceRecorder::received(std::span<const qint16> samples)
{
    // After a failed write nothing more is appended, so the file never continues past a gap.
    if (m_phase != Phase::Recording || !m_file || m_writeFailed || samples.empty())
        return;
    if (!m_file->append(samples)) {
        qCWarning(lcVoice, "the recording could not be written: %s", std::strerror(errno));
        m_writeFailed = true;
        const QUuid generation = m_generation;
        // This runs inside the input's callback, and interrupt() destroys the input, so it has to
        // wait for a later turn.
        QMetaObject::invokeMethod(
            this, [this, generation] { interrupt(generation); }, Qt::QueuedConnection);
        return;
    }
    // Counted only after a successful write, so the elapsed time matches what the file holds.
    m_frames += qint64(samples.size());
    // Only the latest window's worth matters for the level.
    const auto recent = samples.last(std::min<std::size_t>(samples.size(), m_window.size()));
    for (const qint16 sample : recent) {
        // The window is a ring of 800 samples, 50 ms at 16000 per second. It fills from index 0,
        // so until it is full the valid samples are the first m_windowFilled ones, which is the
        // part meterTick() reads.
        m_window[std::size_t(m_windowNext)] = sample;
        m_windowNext = (m_windowNext + 1) % levelWindowFrames;
    }
    m_windowFilled = std::min(levelWindowFrames, m_windowFilled + int(recent.size()));
}

void VoiceRecorder::scheduleMeter()
{
    m_meter = m_clock.schedule(meterPeriod, [this] { meterTick(); });
}

void VoiceRecorder::meterTick()
{
    if (m_phase != Phase::Recording)
        return;
    // The next tick is armed before anything is published, so that a listener ending the
    // recording, or the automatic finish below, can still cancel it.
    scheduleMeter();
    setSeconds(double(m_frames) / AudioInput::sampleRate);
    // The order of the window's samples does not change their power.
    setLevel(levelForPower(powerOf(std::span(m_window).first(std::size_t(m_windowFilled)))));
    // Time comes from frames written, not from the clock: 298 seconds is 4,768,000 frames.
    if (m_seconds >= automaticFinishSeconds)
        finishRecording();
}

void VoiceRecorder::finishRecording()
{
    // Called in any phase but Recording, this acts as a discard; during Processing that makes the
    // pending clip stale.
    if (m_phase != Phase::Recording || !m_file) {
        discardRecording();
        return;
    }
    // What the device has already captured belongs to the message.
    stopCapture(true);
    // Checked after the capture stops, because the last samples are written during that stop and
    // may fail as well.
    if (m_writeFailed) {
        fail(interruptedText);
        return;
    }
    // Taken after stopCapture(true), so the samples delivered while stopping count.
    const double duration = double(m_frames) / AudioInput::sampleRate;
    // The file goes with the conversion, which keeps it locked until it has deleted it.
    auto file = std::make_shared<RecordingFile>(std::move(*m_file));
    // Moving from the optional leaves it engaged. Emptying it ends filePath() and keeps a later
    // discard from touching the file the worker now holds.
    m_file.reset();
    setPhase(Phase::Processing);

    const QUuid generation = m_generation;
    // The watcher belongs to the recorder, so destroying the recorder drops the result. The worker
    // captures only the file and duration, never the recorder, and can finish without it.
    auto* watcher = new QFutureWatcher<Clip>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        converted(generation, watcher->result());
    });
    // The conversion deletes the file whatever becomes of its result.
    watcher->setFuture(QtConcurrent::run(
        [file, duration] { return convertRecording(std::move(*file), duration); }));
}

void VoiceRecorder::converted(const QUuid& generation, std::optional<RorUdad::VoiceClip> clip)
{
    // A discard during the conversion ends here: the clip is dropped without a word to the member.
    if (generation != m_generation || m_phase != Phase::Processing)
        return;
    // Idle is set before the callback, so onFinished can start a new recording at once.
    setPhase(Phase::Idle);
    if (clip) {
        if (auto finished = onFinished)
            finished(*clip);
    } else {
        fail(notPreparedText);
    }
}

void VoiceRecorder::interrupt(const QUuid& generation)
{
    // A write failure and a device error may both be queued; the first one renews the generation,
    // so the member is told once.
    if (generation != m_generation || m_phase != Phase::Recording)
        return;
    fail(interruptedText);
}

void VoiceRecorder::discardRecording()
{
    // Renewed first, which cancels a queued begin() or interrupt() and a conversion's result in
    // one step.
    m_generation = QUuid::createUuid();
    // The input stops before the file is removed, so no sample arrives for a file that is gone.
    stopCapture(false);
    if (m_file) {
        m_file->remove();
        m_file.reset();
    }
    setPhase(Phase::Idle);
    setSeconds(0);
}

void VoiceRecorder::stopCapture(bool keepCaptured)
{
    m_meter.cancel();
    // m_input is emptied before stop() is called, so a nested call finds no input to stop twice.
    if (auto input = std::move(m_input)) {
        // When samples are kept, received() still runs during stop(), which is why
        // finishRecording() leaves the phase at Recording and m_file in place until afterwards.
        if (!keepCaptured)
            input->onSamples = nullptr;
        input->onFatalError = nullptr;
        input->stop();
    }
    m_windowNext = 0;
    m_windowFilled = 0;
    setLevel(0);
}

void VoiceRecorder::fail(const QString& text)
{
    discardRecording();
    // A copy: the callback may replace itself or start a new recording.
    if (auto failure = onFailure)
        failure(text);
}

void VoiceRecorder::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    // Stored before the signal, so listeners read the new phase; setSeconds() and setLevel() do
    // the same.
    m_phase = phase;
    emit phaseChanged();
}

void VoiceRecorder::setSeconds(double seconds)
{
    if (m_seconds == seconds)
        return;
    m_seconds = seconds;
    emit secondsChanged();
}

void VoiceRecorder::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged();
}

} // namespace VorlaShell
