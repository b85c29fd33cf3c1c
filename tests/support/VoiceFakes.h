#pragma once

#include "voice/playback/AudioOutput.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace VorlaTest {

// What the player did with its audio device, kept by the test so it outlives the player.
struct AudioLog {
    // The factory.
    QList<QByteArray> made;
    std::optional<QString> refuse; // the next outputs fail to be made with this
    // The outputs.
    bool playSucceeds = true;
    double time = 0; // the device's current time
    double duration = 2.5;
    int plays = 0;
    int pauses = 0;
    int stops = 0;
    int alive = 0;
    std::function<void()> finish; // the last output's end of audio
};

class FakeAudioOutput final : public VorlaShell::AudioOutput {
public:
    explicit FakeAudioOutput(AudioLog& log) : m_log(log)
    {
        ++m_log.alive;
        m_log.finish = [this] {
            if (onFinished)
                onFinished();
        };
    }
    ~FakeAudioOutput() override
    {
        --m_log.alive;
        m_log.finish = nullptr;
    }

    bool play() override
    {
        ++m_log.plays;
        return m_log.playSucceeds;
    }
    void pause() override { ++m_log.pauses; }
    void stop() override
    {
        ++m_log.stops;
        m_log.time = 0;
    }
    double currentTime() const override { return m_log.time; }
    double duration() const override { return m_log.duration; }

private:
    AudioLog& m_log;
};

inline VorlaShell::AudioOutputFactory fakeOutputs(AudioLog& log)
{
    return [&log](const QByteArray& file)
               -> std::expected<std::unique_ptr<VorlaShell::AudioOutput>, QString> {
        if (log.refuse)
            return std::unexpected(*log.refuse);
        log.made.append(file);
        return std::make_unique<FakeAudioOutput>(log);
    };
}

} // namespace VorlaTest
