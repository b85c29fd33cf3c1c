#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace VorlaShell {

// One loaded piece of audio on its way to the speakers: what the voice player needs of an
// audio device. Lives on the main thread and calls `onFinished` there.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Starts from the current position; false when the audio cannot start (no device, a
    // format the device refuses).
    virtual bool play() = 0;
    // Holds the current position.
    virtual void pause() = 0;
    // Ends playing and rewinds to the start.
    virtual void stop() = 0;

    // In seconds.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;

    // The audio played to its end.
    std::function<void()> onFinished;
};

// Makes an output from a whole audio file, or says in one sentence why it cannot.
using AudioOutputFactory =
    std::function<std::expected<std::unique_ptr<AudioOutput>, QString>(const QByteArray& file)>;

} // namespace VorlaShell
