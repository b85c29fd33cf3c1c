#pragma once

#include "voice/VoiceClip.h"

#include <QString>

#include <functional>

namespace VorlaShell {

// What the panel model uses of the voice recorder: its phase, the three commands and the two
// results. The recorder records one message at a time.
class Recorder {
public:
    enum class Phase { Idle, Authorizing, Recording, Processing };

    virtual ~Recorder() = default;

    virtual Phase phase() const = 0;
    bool isActive() const { return phase() != Phase::Idle; }

    // Begins a recording; does nothing unless idle.
    virtual void start() = 0;
    // Ends the recording and converts it into a clip; outside `Recording` it discards.
    virtual void finishRecording() = 0;
    // Abandons whatever is under way, whatever the phase.
    virtual void discardRecording() = 0;

    // The running time in seconds and the input level (0...1) of the recording, for the
    // listening view.
    virtual double seconds() const { return 0; }
    virtual float level() const { return 0; }
    // Called after the phase, the running time or the level changed.
    std::function<void()> onMeterChanged;

    // At most one of them per recording, on the main thread.
    std::function<void(const RorUdad::VoiceClip&)> onFinished;
    std::function<void(const QString&)> onFailure;
};

} // namespace VorlaShell
