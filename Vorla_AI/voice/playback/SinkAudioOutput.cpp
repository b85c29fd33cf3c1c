/*
 * Plays decoded samples from memory through an audio sink that pulls them from m_buffer. play()
 * either resumes a paused sink or opens a new one on the current default device, and stop() closes
 * it and rewinds the buffer. The sink's state changes are turned into onFinished, after which the
 * owner is expected to call stop().
 */
#include "voice/playback/SinkAudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <algorithm>

namespace VorlaShell {

namespace {
Q_LOGGING_CATEGORY(lcPlayback, "ai.vorla.desktop.voice.playback")
}

SinkAudioOutput::SinkAudioOutput(PcmAudio audio, QObject* parent)
    : QObject(parent), m_audio(std::move(audio))
{
    m_buffer.setData(m_audio.samples);
}

SinkAudioOutput::~SinkAudioOutput()
{
    closeSink();
}

std::expected<std::unique_ptr<AudioOutput>, QString>
SinkAudioOutput::fromWav(const QByteArray& file)
{
    auto audio = readPcmWav(file);
    if (!audio)
        return std::unexpected(audio.error());
    return std::make_unique<SinkAudioOutput>(std::move(*audio));
}

bool SinkAudioOutput::play()
{
    // Resuming keeps the same sink, so the position carries on. m_paused follows the sink's real
    // state, and a sink that stays suspended counts as a failure.
    if (m_sink && m_paused) {
        m_sink->resume();
        m_paused = m_sink->state() == QAudio::SuspendedState;
        return m_sink->error() == QAudio::NoError && !m_paused;
    }
    // A second sink is never opened over an existing one. After the samples run out the sink is
    // idle, not active, so this answers false until stop() has closed it.
    if (m_sink)
        return m_sink->state() == QAudio::ActiveState;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        qCWarning(lcPlayback) << "No audio output to play on";
        return false;
    }
    const QAudioFormat format = m_audio.format();
    if (!device.isFormatSupported(format)) {
        qCWarning(lcPlayback) << "The audio output refuses" << format;
        return false;
    }
    // The buffer stays open across stops; only its position is rewound.
    if (!m_buffer.isOpen() && !m_buffer.open(QIODevice::ReadOnly))
        return false;
    m_sink = std::make_unique<QAudioSink>(device, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &SinkAudioOutput::stateChanged);
    m_sink->start(&m_buffer);
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        qCWarning(lcPlayback) << "The audio output did not start:" << m_sink->error();
        // The failed sink is dropped, so the next play() tries again from the start.
        closeSink();
        m_buffer.seek(0);
        return false;
    }
    return true;
}

void SinkAudioOutput::pause()
{
    if (m_sink && !m_paused) {
        m_sink->suspend();
        m_paused = true;
    }
}

void SinkAudioOutput::stop()
{
    closeSink();
    m_buffer.seek(0);
}

double SinkAudioOutput::currentTime() const
{
    if (!m_sink)
        return 0;
    // The sink counts from its own start, which is always the start of the samples; the cap keeps
    // the position within the duration.
    return std::min(double(m_sink->processedUSecs()) / 1e6, duration());
}

double SinkAudioOutput::duration() const
{
    return m_audio.seconds();
}

void SinkAudioOutput::stateChanged()
{
    if (!m_sink || !onFinished)
        return;
    // In pull mode the sink goes idle once the buffer has nothing more to give: the end. A
    // device that goes away mid-play ends it too, rather than leaving it playing silently.
    const bool drained = m_sink->state() == QAudio::IdleState && m_buffer.atEnd();
    const bool lost = m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError;
    if (lost)
        qCWarning(lcPlayback) << "The audio output stopped:" << m_sink->error();
    // Only reported, not closed: this runs inside the sink's own signal, and closing here would
    // delete the sender.
    if (drained || lost)
        onFinished();
}

void SinkAudioOutput::closeSink()
{
    if (!m_sink)
        return;
    // Disconnected first, so the state change caused by stop() does not come back into
    // stateChanged().
    m_sink->disconnect(this);
    m_sink->stop();
    m_sink.reset();
    m_paused = false;
}

} // namespace VorlaShell
