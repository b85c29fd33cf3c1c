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
// holding Ctrl+Super records, read by the hold-to-talk gesture. The gesture is fed at every
// change the keyboard reports, with a timer only while a chord is held towards the start of a
// talk; a keyboard that reports no changes is sampled every 30 ms instead. One instance lives as
// long as the panel controller; main thread only.
class GlobalShortcut {
public:
    static constexpr quint32 signature = 'V' << 24 | 'R' << 16 | 'L' << 8 | 'A';
    static constexpr HotKeyID openID{signature, 1};
    static constexpr HotKeyID escapeID{signature, 2};
    static constexpr KeyChord openChord = openChatChord;
    static inline const KeyChord escapeChord{Key::Escape, {}};
    static constexpr VorlaCore::Clock::Duration pollInterval{30};
    // How the open chord is written where the desktop does not name it.
    static inline const QString openChordName = chordName(openChord);

    // What the member reads when the open key is not bound: where a tray exists, the way through
    // it; otherwise the ways this desktop offers.
    static QString startFailedError(bool trayAvailable = true);

    // Registers nothing until start().
    GlobalShortcut(KeyboardBackend& keyboard, VorlaCore::Clock& clock);
    // Releases everything through stop(), so no chord stays taken from the desktop and the
    // backend never calls a handler that is gone.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Follows the keyboard's changes (or starts the poll), installs the handler and registers
    // Ctrl+Alt+Space. False when the handler or the chord fails; hold-to-talk works either way.
    // Called once.
    bool start();
    // Drops any Escape registration, then registers Escape again when `enabled`. A failure is
    // not reported: Escape then reaches the program in front as usual.
    void setEscape(bool enabled);
    // Releases Escape, Ctrl+Alt+Space, the keyboard's changes (or the poll) and the handler, in
    // that order; a second call does nothing. Callbacks and the gesture are kept.
    void stop();

    // Whether hold-to-talk follows the keyboard's change reports rather than the poll; false
    // before start() and after stop().
    bool followsChanges() const { return m_followsChanges; }
    // The open key as the member can use it: Unbound before start(), after stop() and when the
    // chord could not be registered; otherwise what the desktop made of it, its trigger named
    // (Ctrl+Alt+Space where the desktop binds the chord as registered).
    Binding openKey() const;
    // Whether a hold reaches the gesture whatever program has the keyboard: Bound where it
    // does (X11, or the desktop's portal bound it), Unbound where only while an X11 window has
    // the keyboard, Asking while the desktop has not said; Asking before start().
    Binding holdKey() const;

    std::function<void()> onTalkStart;
    std::function<void()> onTalkEnd;
    std::function<void()> onTalkCancel;
    std::function<void()> onEscape;
    std::function<void()> onOpen;
    // The desktop changed openKey() after start().
    std::function<void()> onOpenKeyChanged;
    // The desktop changed holdKey() after start().
    std::function<void()> onHoldKeyChanged;

private:
    using Time = RorUdad::HoldToTalkGesture::Time;

    bool handleHotKey(HotKeyID id);
    void bindingsChanged();
    void poll();
    void keyboardChanged();
    [[nodiscard]] std::optional<RorUdad::HoldToTalkGesture::Event> sample(Modifiers held, Time now);
    void report(std::optional<RorUdad::HoldToTalkGesture::Event> event);

    KeyboardBackend& m_keyboard;
    VorlaCore::Clock& m_clock;
    std::optional<KeyboardBackend::HandlerRef> m_handler;
    // The poll, or while a hold is arming the call when it is up.
    VorlaCore::TimerHandle m_modifierTimer;
    bool m_followsChanges = false;
    RorUdad::HoldToTalkGesture m_gesture;
    std::optional<KeyboardBackend::HotKeyRef> m_escape;
    std::optional<KeyboardBackend::HotKeyRef> m_open;
    // As last reported, so that each callback runs only for its own key.
    Binding m_openKey;
    std::optional<Binding> m_holdKey;
};

} // namespace VorlaShell
