#pragma once

#include "keys/KeyChord.h"
#include "time/Clock.h"

#include <QString>
#include <QtGlobal>

#include <expected>
#include <functional>
#include <optional>

namespace VorlaShell {

// What a hot-key press reports to the handler: the owner's signature and the id it registered.
struct HotKeyID {
    quint32 signature = 0;
    quint32 id = 0;

    bool operator==(const HotKeyID&) const = default;
};

enum class KeyboardFailure {
    // The desktop offers no global keys to this program (no display connection, no portal).
    Unavailable,
    // Another program holds the chord already.
    Taken,
};

// What the desktop made of a registered chord. Where the registration is the chord itself
// (X11) it is bound as registered; a desktop that binds shortcuts itself (the GlobalShortcuts
// portal) may still be asking, bind another trigger, bind none, or change it later.
struct Binding {
    enum class State { Asking, Bound, Unbound };
    State state = State::Bound;
    // The trigger as the desktop names it; empty where the chord names itself, or none is bound.
    QString trigger;

    bool operator==(const Binding&) const = default;
};

// The desktop's global keyboard, as the hot keys need it: one handler that receives hot-key
// presses, chords registered under an id, the modifier state and the last key press, and, where
// the desktop reports them, a call at every change of those two. Everything runs on the main
// thread; presses and changes reach their handlers from the event loop.
class KeyboardBackend {
public:
    // Answers whether the press was for it; an unhandled press goes on to the next handler.
    using Handler = std::function<bool(HotKeyID)>;
    // Runs after modifiers() or lastKeyDown() changed.
    using ChangeHandler = std::function<void()>;
    enum class HandlerRef : quint64 {};
    enum class HotKeyRef : quint64 {};

    virtual ~KeyboardBackend() = default;

    [[nodiscard]] virtual std::expected<HandlerRef, KeyboardFailure>
    installHandler(Handler handler) = 0;
    virtual void removeHandler(HandlerRef handler) = 0;

    // A registered chord is taken from every other program until it is unregistered; a press of
    // it goes to the installed handlers with `id`.
    [[nodiscard]] virtual std::expected<HotKeyRef, KeyboardFailure> registerHotKey(KeyChord chord,
                                                                                   HotKeyID id) = 0;
    virtual void unregisterHotKey(HotKeyRef hotKey) = 0;

    // The modifiers held right now, across every program.
    virtual Modifiers modifiers() const = 0;
    // When a key other than a modifier last went down in any program, on the elapsed() scale of
    // the program's Clock; nothing when no key went down since the backend started.
    virtual std::optional<VorlaCore::Clock::Duration> lastKeyDown() const = 0;

    // Whether the change handler is called at every change of modifiers() and lastKeyDown();
    // when not, the user has to sample them.
    virtual bool reportsChanges() const = 0;
    // The one change handler, replacing any before it; an empty one stops the calls. Only a
    // backend that reportsChanges() ever calls it.
    virtual void setChangeHandler(ChangeHandler handler) = 0;

    // What the desktop made of the registration `hotKey`.
    virtual Binding binding(HotKeyRef hotKey) const
    {
        Q_UNUSED(hotKey);
        return {};
    }
    // How the hold-to-talk chord reaches modifiers(): Bound where it is read whatever program
    // has the keyboard (the default: the X server sees every key), Unbound where only while
    // one of the desktop's X11 windows has it, Asking while the desktop has not said yet.
    virtual Binding holdBinding() const { return {}; }
    // The one handler called after any binding() or holdBinding() changed, replacing any
    // before it. Backends whose registrations are the chords never call it.
    virtual void setBindingHandler(ChangeHandler handler) { Q_UNUSED(handler); }
};

} // namespace VorlaShell
