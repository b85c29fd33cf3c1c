#include "X11KeyboardBackend.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <xcb/xinput.h>
// The XKB header names a struct member `explicit`, a keyword in C++.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <array>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcX11Keys, "ai.vorla.desktop.x11keys")

constexpr xcb_keysym_t spaceKeysym = 0x0020;
constexpr xcb_keysym_t escapeKeysym = 0xff1b;
// X11's core error code for a grab another client holds.
constexpr quint8 badAccess = 10;

// Num Lock sits on Mod2 and AltGr (ISO_Level3_Shift) on Mod5 in every stock XKB layout.
constexpr quint16 numLockMask = XCB_MOD_MASK_2;
constexpr quint16 altGrMask = XCB_MOD_MASK_5;
// Each grab is taken once per combination of the locks, so a press matches whatever they are.
constexpr std::array<quint16, 4> lockVariants{0, XCB_MOD_MASK_LOCK, numLockMask,
                                              XCB_MOD_MASK_LOCK | numLockMask};
constexpr quint16 modifierBits = 0xff;

quint16 x11Modifiers(Modifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers.testFlag(Modifier::Shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.testFlag(Modifier::Control))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.testFlag(Modifier::Alt))
        mask |= XCB_MOD_MASK_1;
    if (modifiers.testFlag(Modifier::Super))
        mask |= XCB_MOD_MASK_4;
    return mask;
}

Modifiers fromX11(quint8 mods)
{
    Modifiers held;
    held.setFlag(Modifier::Shift, mods & XCB_MOD_MASK_SHIFT);
    held.setFlag(Modifier::Control, mods & XCB_MOD_MASK_CONTROL);
    // AltGr counts as an Alt key: either one joining the chord cancels hold-to-talk.
    held.setFlag(Modifier::Alt, mods & (XCB_MOD_MASK_1 | altGrMask));
    held.setFlag(Modifier::Super, mods & XCB_MOD_MASK_4);
    held.setFlag(Modifier::CapsLock, mods & XCB_MOD_MASK_LOCK);
    held.setFlag(Modifier::NumLock, mods & numLockMask);
    return held;
}

[[nodiscard]] XcbReply<xcb_generic_error_t> check(xcb_connection_t* connection,
                                                  xcb_void_cookie_t cookie)
{
    return XcbReply<xcb_generic_error_t>(xcb_request_check(connection, cookie));
}

} // namespace

X11KeyboardBackend::X11KeyboardBackend(VorlaCore::Clock& clock) : m_clock(clock)
{
    xcb_connection_t* connection = Xcb::connection();
    if (!connection) {
        qCInfo(lcX11Keys, "no X11 display connection");
        return;
    }

    const auto* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    const auto* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xkb || !xkb->present || !xinput || !xinput->present) {
        qCWarning(lcX11Keys, "the X server lacks XKB or XInput 2");
        return;
    }
    const XcbReply<xcb_xkb_use_extension_reply_t> useXkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!useXkb || !useXkb->supported) {
        qCWarning(lcX11Keys, "XKB is not usable on this display");
        return;
    }

    m_root = Xcb::rootWindow(connection);

    // Raw presses reach the root window from every program, grabs included. Master devices
    // only: the all-devices selection on the root window is Qt's own.
    struct {
        xcb_input_event_mask_t head;
        quint32 bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    if (check(connection, xcb_input_xi_select_events_checked(connection, m_root, 1, &mask.head))) {
        qCWarning(lcX11Keys, "XInput 2 raw key events not available");
        return;
    }

    // Only changes of the effective modifiers. The selection belongs to the whole connection and
    // Qt's own keyboard selects every state event on it, so this adds to it and is never undone.
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
    if (check(connection, xcb_xkb_select_events_aux_checked(connection, XCB_XKB_ID_USE_CORE_KBD,
                                                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0,
                                                            0, 0, &details)))
        qCWarning(lcX11Keys, "XKB state events not available: the modifiers are read at each call");
    else
        m_stateEvents = true;

    m_connection = connection;
    m_xinputOpcode = xinput->major_opcode;
    m_xkbFirstEvent = xkb->first_event;
    refreshModifierKeys();
    // Read after the selection, so that no change falls between the two.
    if (m_stateEvents)
        m_modifiers = readModifiers();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11KeyboardBackend::~X11KeyboardBackend()
{
    if (!m_connection)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    for (const auto& [ref, grab] : m_grabs)
        ungrab(grab.keycode, grab.modifiers, int(lockVariants.size()));
    xcb_flush(m_connection);
}

std::expected<KeyboardBackend::HandlerRef, KeyboardFailure>
X11KeyboardBackend::installHandler(Handler handler)
{
    if (!m_connection)
        return std::unexpected(KeyboardFailure::Unavailable);
    const auto ref = HandlerRef(++m_next);
    m_handlers.emplace(ref, std::move(handler));
    return ref;
}

void X11KeyboardBackend::removeHandler(HandlerRef handler)
{
    m_handlers.erase(handler);
}

std::expected<KeyboardBackend::HotKeyRef, KeyboardFailure>
X11KeyboardBackend::registerHotKey(KeyChord chord, HotKeyID id)
{
    if (!m_connection)
        return std::unexpected(KeyboardFailure::Unavailable);
    const auto keycode = keycodeFor(chord.key == Key::Space ? spaceKeysym : escapeKeysym);
    if (!keycode) {
        qCWarning(lcX11Keys, "the keyboard map has no key for the hot key");
        return std::unexpected(KeyboardFailure::Unavailable);
    }
    const quint16 modifiers = x11Modifiers(chord.modifiers);

    for (int i = 0; i < int(lockVariants.size()); ++i) {
        // Reported to the root window even while one of our own windows has the focus.
        const auto error =
            check(m_connection,
                  xcb_grab_key_checked(m_connection, 0, m_root, modifiers | lockVariants[size_t(i)],
                                       *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            ungrab(*keycode, modifiers, i);
            xcb_flush(m_connection);
            qCWarning(lcX11Keys, "key grab refused with X error %d", int(error->error_code));
            return std::unexpected(error->error_code == badAccess ? KeyboardFailure::Taken
                                                                  : KeyboardFailure::Unavailable);
        }
    }
    const auto ref = HotKeyRef(++m_next);
    m_grabs.emplace(ref, Grab{.id = id, .keycode = *keycode, .modifiers = modifiers});
    return ref;
}

void X11KeyboardBackend::unregisterHotKey(HotKeyRef hotKey)
{
    const auto found = m_grabs.find(hotKey);
    if (found == m_grabs.end() || !m_connection)
        return;
    ungrab(found->second.keycode, found->second.modifiers, int(lockVariants.size()));
    xcb_flush(m_connection);
    m_grabs.erase(found);
}

Modifiers X11KeyboardBackend::modifiers() const
{
    if (m_stateEvents)
        return m_modifiers;
    return readModifiers();
}

Modifiers X11KeyboardBackend::readModifiers() const
{
    if (!m_connection)
        return {};
    const XcbReply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(
        m_connection, xcb_xkb_get_state(m_connection, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (!state)
        return {};
    return fromX11(state->mods);
}

std::optional<VorlaCore::Clock::Duration> X11KeyboardBackend::lastKeyDown() const
{
    return m_lastKeyDown;
}

void X11KeyboardBackend::setChangeHandler(ChangeHandler handler)
{
    m_changed = std::move(handler);
}

bool X11KeyboardBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & ~0x80;

    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return handleKey(*reinterpret_cast<const xcb_key_press_event_t*>(event),
                         type == XCB_KEY_PRESS);
    case XCB_MAPPING_NOTIFY:
        refreshModifierKeys();
        return false;
    case XCB_GE_GENERIC: {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == m_xinputOpcode &&
            generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            if (!m_modifierKeys.contains(xcb_keycode_t(raw->detail))) {
                m_lastKeyDown = m_clock.elapsed();
                reportChange();
            }
        }
        return false;
    }
    default:
        // XKB events share one event code; the second byte names the kind.
        if (type == m_xkbFirstEvent) {
            const quint8 xkbType = reinterpret_cast<const quint8*>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
                refreshModifierKeys();
            if (xkbType == XCB_XKB_STATE_NOTIFY && m_stateEvents) {
                // Qt's selection brings group and pointer-button changes too: only a change of
                // the modifiers as reported here counts.
                const Modifiers held =
                    fromX11(reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->mods);
                if (held != m_modifiers) {
                    m_modifiers = held;
                    reportChange();
                }
            }
        }
        return false;
    }
}

bool X11KeyboardBackend::handleKey(const xcb_key_press_event_t& event, bool press)
{
    if (event.event != m_root)
        return false;
    const quint16 modifiers = event.state & modifierBits & ~(XCB_MOD_MASK_LOCK | numLockMask);
    std::optional<HotKeyID> pressed;
    for (auto& [ref, grab] : m_grabs) {
        if (grab.keycode != event.detail)
            continue;
        if (!press) {
            grab.down = false;
            grab.releasedAt = event.time;
            continue;
        }
        if (grab.modifiers != modifiers)
            continue;
        const bool repeat = grab.down || (grab.releasedAt != 0 && grab.releasedAt == event.time);
        grab.down = true;
        if (!repeat)
            pressed = grab.id;
    }
    // Delivered after the loop: a handler may unregister hot keys.
    if (pressed)
        deliver(*pressed);
    return false;
}

void X11KeyboardBackend::deliver(HotKeyID id)
{
    // A copy, since a handler may remove itself.
    const auto handlers = m_handlers;
    for (const auto& [ref, handler] : handlers) {
        if (handler(id))
            return;
    }
}

void X11KeyboardBackend::reportChange()
{
    // A copy, since the handler may replace itself.
    if (auto changed = m_changed)
        changed();
}

void X11KeyboardBackend::refreshModifierKeys()
{
    const XcbReply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!map)
        return;
    m_modifierKeys.clear();
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(map.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(map.get());
    for (int i = 0; i < count; ++i) {
        if (keycodes[i] != 0)
            m_modifierKeys.insert(keycodes[i]);
    }
}

void X11KeyboardBackend::ungrab(xcb_keycode_t keycode, quint16 modifiers, int variants)
{
    for (int i = 0; i < variants; ++i)
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers | lockVariants[size_t(i)]);
}

std::optional<xcb_keycode_t> X11KeyboardBackend::keycodeFor(xcb_keysym_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), quint8(count)),
        nullptr));
    if (!map || map->keysyms_per_keycode == 0)
        return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    // The key whose unshifted symbol it is.
    for (int key = 0; key * perKey < total; ++key) {
        if (keysyms[key * perKey] == keysym)
            return xcb_keycode_t(first + key);
    }
    return std::nullopt;
}

} // namespace VorlaShell
