#pragma once

#include "time/Clock.h"

#include <QHashFunctions>

#include <cstddef>
#include <optional>
#include <utility>

namespace RorUdad {

// Hold-to-talk from samples of the keyboard state, fed in by the hot-key poll: `Began` once Ctrl
// and Super have been held together, with nothing else, for 250 ms; `Ended` when a chord key is
// let go; `Cancelled` when another modifier or any key press joins the chord while talking.
// Any key press since the chord began, and any other modifier held with a chord key, latch the
// gesture off until both chord keys are up again, so an ordinary Ctrl+Super shortcut never
// starts a talk. A plain value with no clock of its own: every time is a reading of the
// program's Clock, in whole milliseconds, so the 250 ms bound is exact.
class HoldToTalkGesture {
public:
    using Time = VorlaCore::Clock::Duration;

    enum class Event { Began, Ended, Cancelled };

    // Inclusive: a sample exactly this long after the arming sample begins the talk.
    static constexpr Time holdDuration{250};

    // One sample, in time order. `otherModifiers`: Shift or Alt is held (Caps Lock and Num Lock
    // don't count). `lastKeyDown`: when any key other than a modifier last went down, on the
    // clock of `now`; a time before any sample when there was none.
    [[nodiscard]] std::optional<Event> update(bool control, bool super, bool otherModifiers,
                                              Time lastKeyDown, Time now);

    // Arming is blocked until both chord keys are up: from `Began` to the end of the talk, and
    // after any disqualifying input.
    bool latched() const { return m_latched; }
    // A talk is under way.
    bool active() const { return m_active; }
    // When both chord keys were first seen down together, while arming.
    std::optional<Time> armedAt() const { return m_armedAt; }
    // From when key presses count against the chord; set when a chord key is first seen down.
    std::optional<Time> chordStart() const { return m_chordStart; }
    std::optional<Time> previousSample() const { return m_previousSample; }

    bool operator==(const HoldToTalkGesture&) const = default;

private:
    bool m_latched = false;
    bool m_active = false;
    std::optional<Time> m_armedAt;
    std::optional<Time> m_chordStart;
    std::optional<Time> m_previousSample;
};

inline size_t qHash(HoldToTalkGesture::Event event, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(event), seed);
}

} // namespace RorUdad
