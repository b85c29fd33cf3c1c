#pragma once

#include "input/HoldToTalkGesture.h"
#include "platform/KeyboardBackend.h"
#include "time/Clock.h"

#include <QString>

#include <functional>
#include <optional>

namespace VorlaShell {

// The program's system-wide keys, live while another program is in front: Ctrl+Alt+Space opens
// the chat, Escape tucks the panel away (registered only while the owner asks for it), and
// holding Ctrl+Super records, sampled every 30 ms and read by the hold-to-talk gesture. One
// instance lives as long as the panel controller; main thread only.
class GlobalShortcut {
public:
    static constexpr quint32 signature = 'V' << 24 | 'R' << 16 | 'L' << 8 | 'A';
    static constexpr HotKeyID openID{signature, 1};
    static constexpr HotKeyID escapeID{signature, 2};
    static inline const KeyChord openChord{Key::Space, Modifier::Control | Modifier::Alt};
    static inline const KeyChord escapeChord{Key::Escape, {}};
    static constexpr VorlaCore::Clock::Duration pollInterval{30};

    // What the member reads when start() fails.
    static QString startFailedError();

    // Registers nothing until start().
    GlobalShortcut(KeyboardBackend& keyboard, VorlaCore::Clock& clock);
    // Releases everything through stop(), so no chord stays taken from the desktop and the
    // backend never calls a handler that is gone.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Starts the poll, installs the handler and registers Ctrl+Alt+Space. False when the handler
    // or the chord fails; the poll and hold-to-talk run either way. Called once.
    bool start();
    // Drops any Escape registration, then registers Escape again when `enabled`. A failure is
    // not reported: Escape then reaches the program in front as usual.
    void setEscape(bool enabled);
    // Releases Escape, Ctrl+Alt+Space, the poll and the handler, in that order; a second call
    // does nothing. Callbacks and the gesture are kept.
    void stop();

    std::function<void()> onTalkStart;
    std::function<void()> onTalkEnd;
    std::function<void()> onTalkCancel;
    std::function<void()> onEscape;
    std::function<void()> onOpen;

private:
    bool handleHotKey(HotKeyID id);
    void poll();

    KeyboardBackend& m_keyboard;
    VorlaCore::Clock& m_clock;
    std::optional<KeyboardBackend::HandlerRef> m_handler;
    VorlaCore::TimerHandle m_modifierTimer;
    RorUdad::HoldToTalkGesture m_gesture;
    std::optional<KeyboardBackend::HotKeyRef> m_escape;
    std::optional<KeyboardBackend::HotKeyRef> m_open;
};

} // namespace VorlaShell
