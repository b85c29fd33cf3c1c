/*
 * Plays one voice message, loading its bytes on first use and keeping the output for later plays.
 * toggle() queues run(), which loads if needed and goes on through loaded() to start(). m_request
 * marks the request still under way, while m_generation tells whether it is still wanted: stop()
 * raises the generation, and the stale request then only clears itself. Positions are polled on a
 * timer while playing.
 */
#include "voice/playback/VoicePlayback.h"

#include "model/Assign.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcPlayback, "ai.vorla.desktop.voice.playback")

} // namespace

VoicePlayback::VoicePlayback(VorlaCore::Clock& clock, AudioOutputFactory makeOutput,
                             QObject* parent)
    : QObject(parent), m_clock(clock), m_makeOutput(std::move(makeOutput))
{
}

VoicePlayback::~VoicePlayback() = default;

void VoicePlayback::toggle(Load load)
{
    if (m_playing) {
        // A pause keeps the output and its position; the next toggle() goes through run() and
        // resumes it.
        if (m_output)
            m_output->pause();
        setPlaying(false);
        m_timer.cancel();
        return;
    }
    // One request at a time. After stop() during a load, toggles are still ignored until that
    // loader answers.
    if (m_loading || m_request)
        return;
    setError(std::nullopt);
    const quint64 generation = ++m_generation;
    m_request = generation;
    QMetaObject::invokeMethod(
        this, [this, generation, load = std::move(load)] { run(generation, load); },
        Qt::QueuedConnection);
}

void VoicePlayback::toggle(const QJSValue& load)
{
    toggle([load](std::function<void(Loaded)> done) {
        if (!load.isCallable()) {
            done(std::unexpected(QStringLiteral("The voice message has no loader.")));
            return;
        }
        const QJSValue result = load.call();
        // An exception thrown by the script function also arrives as an error value.
        if (result.isError()) {
            done(std::unexpected(result.toString()));
            return;
        }
        const QVariant bytes = result.toVariant();
        // The type must match exactly; a string, for example, is refused rather than converted to
        // bytes.
        if (bytes.metaType() != QMetaType::fromType<QByteArray>()) {
            done(std::unexpected(QStringLiteral("The voice message's loader gave no bytes.")));
            return;
        }
        done(bytes.toByteArray());
    });
}

void VoicePlayback::stop()
{
    // Makes a request under way stale, so audio that finishes loading later does not begin to
    // play.
    ++m_generation;
    m_timer.cancel();
    // The output is rewound but kept, so playing again needs no load.
    if (m_output)
        m_output->stop();
    setPlaying(false);
    setPosition(0);
}

void VoicePlayback::run(quint64 generation, const Load& load)
{
    // Stopped before the task first ran: it plays nothing and shows nothing.
    if (generation != m_generation) {
        finishRequest(generation);
        return;
    }
    setLoading(true);
    // With an output already made, the loader passed to toggle() is not called.
    if (m_output) {
        start(generation);
        return;
    }
    // The loader may answer after the player is gone, so it holds a guarded pointer.
    QPointer self(this);
    load([self, generation](Loaded file) {
        if (self)
            self->loaded(generation, std::move(file));
    });
}

void VoicePlayback::loaded(quint64 generation, Loaded file)
{
    if (m_request != generation)
        return; // a loader that answers twice
    if (generation != m_generation) {
        finishRequest(generation);
        return;
    }
    if (!file) {
        fail(generation, file.error());
        return;
    }
    auto output = m_makeOutput(*file);
    if (!output) {
        fail(generation, output.error());
        return;
    }
    m_output = std::move(*output);
    QPointer self(this);
    m_output->onFinished = [self] {
        // The device may report the end from inside its own call: act on a later turn.
        if (self)
            QMetaObject::invokeMethod(self, &VoicePlayback::audioFinished, Qt::QueuedConnection);
    };
    start(generation);
}

void VoicePlayback::start(quint64 generation)
{
    // Checked again because a listener of loadingChanged may have called stop() since run() made
    // its own check.
    if (generation != m_generation) {
        finishRequest(generation);
        return;
    }
    if (!m_output->play()) {
        fail(generation, QStringLiteral("The audio output did not start."));
        return;
    }
    setDuration(m_output->duration());
    setPlaying(true);
    scheduleTick();
    finishRequest(generation);
}

void VoicePlayback::fail(quint64 generation, const QString& reason)
{
    // A stale request fails silently; a current one logs the reason and shows the member the
    // general text.
    if (generation == m_generation) {
        qCWarning(lcPlayback) << "Voice message not played:" << reason;
        setError(failureText.toString());
    }
    finishRequest(generation);
}

void VoicePlayback::finishRequest(quint64 generation)
{
    // Only the request under way may end the loading state.
    if (m_request != generation)
        return;
    m_request.reset();
    setLoading(false);
}

void VoicePlayback::scheduleTick()
{
    // Each tick arms the next without asking whether audio still plays, so pausing and stopping
    // must cancel m_timer.
    m_timer = m_clock.schedule(tickInterval, [this] {
        setPosition(m_output ? m_output->currentTime() : 0);
        scheduleTick();
    });
}

void VoicePlayback::audioFinished()
{
    // Reaching the end counts as a stop: position 0, output rewound and ready to play again.
    stop();
}

void VoicePlayback::setPlaying(bool playing)
{
    if (assign(m_playing, playing))
        emit playingChanged();
}

void VoicePlayback::setLoading(bool loading)
{
    if (assign(m_loading, loading))
        emit loadingChanged();
}

void VoicePlayback::setPosition(double position)
{
    if (assign(m_position, position))
        emit positionChanged();
}

void VoicePlayback::setDuration(double duration)
{
    if (assign(m_duration, duration))
        emit durationChanged();
}

void VoicePlayback::setError(std::optional<QString> error)
{
    if (assign(m_error, std::move(error)))
        emit errorChanged();
}

} // namespace VorlaShell
