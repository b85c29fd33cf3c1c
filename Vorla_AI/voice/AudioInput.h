#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>

namespace VorlaShell {

// One capture from a microphone as 16 kHz mono signed 16-bit samples. The recorder builds one
// per recording, so tests can drive it with a fake input and their own clock.
class AudioInput {
public:
    static constexpr int sampleRate = 16'000;

    virtual ~AudioInput() = default;

    // Finds the device and checks that it takes the format; false when it cannot.
    virtual bool prepare() = 0;
    // Begins the capture after a successful prepare(); false when the device does not start.
    virtual bool start() = 0;
    // Hands over what is already captured through `onSamples`, then stops for good. Every
    // callback is dropped afterwards.
    virtual void stop() = 0;

    // Captured samples, on the main thread, in order.
    std::function<void(std::span<const qint16>)> onSamples;
    // The device failed while capturing (the sound server went away, the device was
    // unplugged). The capture has ended; no samples follow.
    std::function<void()> onFatalError;
};

using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;

} // namespace VorlaShell
