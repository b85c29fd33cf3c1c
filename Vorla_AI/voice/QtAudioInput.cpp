#include "voice/QtAudioInput.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <cstring>
#include <vector>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcAudioInput, "ai.vorla.desktop.audio")

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioInput::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QAudioDevice findInput(const QByteArray& id)
{
    if (id.isEmpty())
        return QMediaDevices::defaultAudioInput();
    const auto inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice& device : inputs) {
        if (device.id() == id)
            return device;
    }
    return {};
}

} // namespace

QtAudioInput::QtAudioInput(VorlaCore::Clock& clock, QByteArray deviceId, QObject* parent)
    : QObject(parent), m_clock(clock), m_deviceId(std::move(deviceId))
{
}

QtAudioInput::~QtAudioInput()
{
    onSamples = nullptr;
    onFatalError = nullptr;
    stop();
}

AudioInputFactory QtAudioInput::factory(VorlaCore::Clock& clock, QByteArray deviceId)
{
    return [&clock, deviceId]() -> std::unique_ptr<AudioInput> {
        return std::make_unique<QtAudioInput>(clock, deviceId);
    };
}

bool QtAudioInput::prepare()
{
    m_device = findInput(m_deviceId);
    const QAudioDevice& device = m_device;
    if (device.isNull()) {
        qCInfo(lcAudioInput, "no audio input");
        return false;
    }
    const QAudioFormat format = recordingFormat();
    if (!device.isFormatSupported(format)) {
        qCInfo(lcAudioInput, "the audio input does not take 16 kHz mono 16-bit samples");
        return false;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    return true;
}

bool QtAudioInput::start()
{
    if (!m_source)
        return false;
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        qCInfo(lcAudioInput, "the audio input did not start (error %d)", int(m_source->error()));
        m_source->stop();
        m_io = nullptr;
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtAudioInput::stateChanged);
    m_deviceCheck = m_clock.schedule(deviceCheckInterval, [this] { checkDevice(); });
    return true;
}

void QtAudioInput::stop()
{
    if (!m_source)
        return;
    if (m_io && !m_failed)
        readAvailable();
    m_deviceCheck.cancel();
    m_source->disconnect(this);
    if (m_io)
        m_io->disconnect(this);
    m_source->stop();
    m_source.reset();
    m_io = nullptr;
    onSamples = nullptr;
    onFatalError = nullptr;
}

void QtAudioInput::readAvailable()
{
    if (!m_io)
        return;
    m_pending += m_io->readAll();
    const auto count = m_pending.size() / qsizetype(sizeof(qint16));
    if (count == 0)
        return;
    std::vector<qint16> samples(std::size_t(count), 0);
    std::memcpy(samples.data(), m_pending.constData(), samples.size() * sizeof(qint16));
    m_pending.remove(0, count * qsizetype(sizeof(qint16)));
    if (auto deliver = onSamples)
        deliver(samples);
}

void QtAudioInput::stateChanged(QAudio::State state)
{
    if (state != QAudio::StoppedState || m_failed || !m_source)
        return;
    const QAudio::Error error = m_source->error();
    // An underrun only means the device delivered nothing for a while.
    if (error == QAudio::NoError || error == QAudio::UnderrunError)
        return;
    qCWarning(lcAudioInput, "the audio input failed (error %d)", int(error));
    failed();
}

void QtAudioInput::checkDevice()
{
    if (m_failed || !m_source)
        return;
    if (QMediaDevices::audioInputs().contains(m_device)) {
        m_deviceCheck = m_clock.schedule(deviceCheckInterval, [this] { checkDevice(); });
        return;
    }
    qCWarning(lcAudioInput, "the audio input went away");
    failed();
}

void QtAudioInput::failed()
{
    m_failed = true;
    m_deviceCheck.cancel();
    if (auto fail = onFatalError)
        fail();
}

} // namespace VorlaShell
