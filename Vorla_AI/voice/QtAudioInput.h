#pragma once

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
// input, or on the input with the given device id.
class QtAudioInput final : public QObject, public AudioInput {
    Q_OBJECT
public:
    // An empty id takes the default input.
    explicit QtAudioInput(QByteArray deviceId = {}, QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool prepare() override;
    bool start() override;
    void stop() override;

    static AudioInputFactory factory(QByteArray deviceId = {});

private:
    void readAvailable();
    void stateChanged(QAudio::State state);

    QByteArray m_deviceId;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    // A sample split across two reads keeps its first byte here.
    QByteArray m_pending;
    bool m_failed = false;
};

} // namespace VorlaShell
