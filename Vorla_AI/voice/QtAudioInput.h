#pragma once

#include "time/Clock.h"
#include "voice/AudioInput.h"

#include <QAudio>
#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace VorlaShell {

// The microphone through Qt Multimedia: a QAudioSource in push mode on the system's default
// input, or on the input with the given device id. A source the sound server removes stops
// its stream without an error or a signal, so the device list is checked every second.
class QtAudioInput final : public QObject, public AudioInput {
    Q_OBJECT
public:
    static constexpr VorlaCore::Clock::Duration deviceCheckInterval{1000};

    // An empty id takes the default input. The clock must outlive the input.
    explicit QtAudioInput(VorlaCore::Clock& clock, QByteArray deviceId = {},
                          QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool prepare() override;
    bool start() override;
    void stop() override;

    static AudioInputFactory factory(VorlaCore::Clock& clock, QByteArray deviceId = {});

private:
    void readAvailable();
    void stateChanged(QAudio::State state);
    void checkDevice();
    void failed();

    VorlaCore::Clock& m_clock;
    QByteArray m_deviceId;
    QAudioDevice m_device;
    VorlaCore::TimerHandle m_deviceCheck;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    // A sample split across two reads keeps its first byte here.
    QByteArray m_pending;
    bool m_failed = false;
};

} // namespace VorlaShell
