#pragma once

#include "platform/KeyboardBackend.h"
#include "platform/Xcb.h"
#include "time/Clock.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <map>
#include <set>

namespace VorlaShell {

// The global keyboard of an X11 display (XWayland included), on the application's own xcb
// connection: hot keys are passive key grabs on the root window, the modifiers come from XKB
// state events and the last key press from XInput 2 raw events, and both changes are reported.
// Where the server refuses the XKB state events, the modifiers are read from the server at each
// call and no changes are reported. Main thread only; events arrive through a native event
// filter on the application.
class X11KeyboardBackend final : public KeyboardBackend, private QAbstractNativeEventFilter {
public:
    // Needs a QGuiApplication on the xcb platform; without one every call reports Unavailable.
    explicit X11KeyboardBackend(VorlaCore::Clock& clock);
    // Releases every grab still held.
    ~X11KeyboardBackend() override;
    X11KeyboardBackend(const X11KeyboardBackend&) = delete;
    X11KeyboardBackend& operator=(const X11KeyboardBackend&) = delete;

    // Whether the display connection and the XKB and XInput 2 extensions were found.
    bool isAvailable() const { return m_connection != nullptr; }

    [[nodiscard]] std::expected<HandlerRef, KeyboardFailure>
    installHandler(Handler handler) override;
    void removeHandler(HandlerRef handler) override;
    [[nodiscard]] std::expected<HotKeyRef, KeyboardFailure> registerHotKey(KeyChord chord,
                                                                           HotKeyID id) override;
    void unregisterHotKey(HotKeyRef hotKey) override;
    Modifiers modifiers() const override;
    std::optional<VorlaCore::Clock::Duration> lastKeyDown() const override;
    bool reportsChanges() const override { return m_stateEvents; }
    void setChangeHandler(ChangeHandler handler) override;

private:
    struct Grab {
        HotKeyID id;
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
        // Whether the key is down since the press that was delivered, and when it last went up:
        // X11 repeats a held key as presses, with or without a release of the same time before.
        bool down = false;
        xcb_timestamp_t releasedAt = 0;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool handleKey(const xcb_key_press_event_t& event, bool press);
    void deliver(HotKeyID id);
    void reportChange();
    [[nodiscard]] Modifiers readModifiers() const;
    void refreshModifierKeys();
    void ungrab(xcb_keycode_t keycode, quint16 modifiers, int variants);
    [[nodiscard]] std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) const;

    VorlaCore::Clock& m_clock;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    quint8 m_xinputOpcode = 0;
    quint8 m_xkbFirstEvent = 0;
    quint64 m_next = 0;
    std::map<HandlerRef, Handler> m_handlers;
    std::map<HotKeyRef, Grab> m_grabs;
    std::set<xcb_keycode_t> m_modifierKeys;
    std::optional<VorlaCore::Clock::Duration> m_lastKeyDown;
    // Set when the server sends XKB state events; `m_modifiers` then follows them.
    bool m_stateEvents = false;
    Modifiers m_modifiers;
    ChangeHandler m_changed;
};

} // namespace VorlaShell
