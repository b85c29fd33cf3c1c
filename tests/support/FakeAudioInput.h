#pragma once

#include "voice/AudioInput.h"

#include "TestClock.h"

#include <chrono>
#include <memory>
#include <vector>

namespace VorlaTest {

// The microphone the test controls: whether a device is there, whether it starts, and the
// signal it hears. Kept by the test, so it outlives every input the recorder builds.
struct FakeMicrophone {
    bool available = true;
    bool starts = true;
    // The magnitude of a square wave at half the sample rate (+a, -a, ...), whose RMS is
    // exactly `amplitude` / 32768 of full scale.
    qint16 amplitude = 1000;
    // Samples the device still holds when it is stopped, handed over by stop().
    int tailFrames = 0;

    int inputsMade = 0;
    int started = 0;
    bool running = false;
    std::function<void()> failNow; // reports a fatal error from the running input
};

// Delivers 10 ms of samples every 10 ms of the test clock, as a sound server would, each 5 ms
// after its last sample was heard: at every meter tick the samples of the time before it are in.
class FakeAudioInput final : public VorlaShell::AudioInput {
public:
    static constexpr int framesPerDelivery = sampleRate / 100;

    FakeAudioInput(FakeMicrophone& microphone, TestClock& clock)
        : m_microphone(microphone), m_clock(clock)
    {
        ++m_microphone.inputsMade;
    }
    ~FakeAudioInput() override { m_microphone.failNow = nullptr; }

    static VorlaShell::AudioInputFactory factory(FakeMicrophone& microphone, TestClock& clock)
    {
        return [&microphone, &clock]() -> std::unique_ptr<VorlaShell::AudioInput> {
            return std::make_unique<FakeAudioInput>(microphone, clock);
        };
    }

    bool prepare() override { return m_microphone.available; }
    bool start() override
    {
        if (!m_microphone.starts)
            return false;
        ++m_microphone.started;
        m_microphone.running = true;
        m_microphone.failNow = [this] {
            m_delivery.cancel();
            if (auto fail = onFatalError)
                fail();
        };
        schedule(std::chrono::milliseconds(5));
        return true;
    }
    void stop() override
    {
        m_microphone.running = false;
        m_delivery.cancel();
        if (m_microphone.tailFrames > 0)
            deliver(m_microphone.tailFrames);
        onSamples = nullptr;
        onFatalError = nullptr;
        m_microphone.failNow = nullptr;
    }

private:
    void schedule(std::chrono::milliseconds delay = std::chrono::milliseconds(10))
    {
        m_delivery = m_clock.schedule(delay, [this] {
            schedule();
            deliver(framesPerDelivery);
        });
    }
    void deliver(int frames)
    {
        std::vector<qint16> samples(std::size_t(frames), 0);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(i % 2 == 0 ? m_microphone.amplitude : -m_microphone.amplitude);
        if (auto deliverTo = onSamples)
            deliverTo(samples);
    }

    FakeMicrophone& m_microphone;
    TestClock& m_clock;
    VorlaCore::TimerHandle m_delivery;
};

} // namespace VorlaTest
