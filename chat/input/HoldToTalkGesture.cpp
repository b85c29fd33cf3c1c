#include "HoldToTalkGesture.h"

namespace RorUdad {

std::optional<HoldToTalkGesture::Event>
HoldToTalkGesture::update(bool control, bool super, bool otherModifiers, Time lastKeyDown, Time now)
{
    const bool either = control || super;
    const bool both = control && super;

    // Key presses count from the sample before the one that first sees a chord key, so a key
    // pressed just before the chord was noticed still counts. The key-press time is only ever
    // compared, never subtracted, so any early value stands for "no key yet".
    bool pressed = false;
    if (either) {
        if (!m_chordStart)
            m_chordStart = m_previousSample.value_or(now);
        pressed = lastKeyDown >= *m_chordStart;
    } else {
        pressed = m_chordStart && lastKeyDown >= *m_chordStart;
        m_chordStart.reset();
    }

    std::optional<Event> event;
    if (m_active) {
        if (otherModifiers || pressed) {
            m_latched = true;
            m_active = false;
            event = Event::Cancelled;
        } else if (both) {
            // Still talking.
        } else if (!either) {
            m_active = false;
            m_latched = false;
            event = Event::Ended;
        } else {
            // The other chord key is still down: stay latched until it is up too.
            m_active = false;
            event = Event::Ended;
        }
    } else if (!either) {
        m_latched = false;
        m_armedAt.reset();
    } else if (otherModifiers || pressed) {
        m_latched = true;
        m_armedAt.reset();
    } else if (!both || m_latched) {
        m_armedAt.reset();
    } else if (!m_armedAt) {
        m_armedAt = now;
    } else if (now - *m_armedAt >= holdDuration) {
        m_armedAt.reset();
        m_latched = true;
        m_active = true;
        event = Event::Began;
    }

    m_previousSample = now;
    return event;
}

} // namespace RorUdad
