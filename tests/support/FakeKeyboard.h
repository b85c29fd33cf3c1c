#pragma once

#include "platform/KeyboardBackend.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>

namespace VorlaTest {

// The desktop's keyboard as the hot keys see it: chords registered under ids, handlers, the
// held modifiers and the last key press, all set by the test, and their change reports when the
// test turns them on. Releasing something that is not held is recorded as a fault, as a real
// desktop would reject it, and so is a change handler on a keyboard that reports no changes.
class FakeKeyboard final : public VorlaShell::KeyboardBackend {
public:
    struct Registration {
        VorlaShell::KeyChord chord;
        VorlaShell::HotKeyID id;
    };

    // Set by the test.
    std::optional<VorlaShell::KeyboardFailure> handlerFailure;
    QList<VorlaShell::KeyChord> takenElsewhere;
    VorlaShell::Modifiers held;
    std::optional<VorlaCore::Clock::Duration> lastKey;
    bool reportChanges = false;

    // Read by the test.
    QStringList log;
    QStringList faults;

    // The desktop binds `chord` itself and made `binding` of it (a portal's answer); reported
    // to the binding handler. Chords never bound so are bound as registered.
    void bind(VorlaShell::KeyChord chord, VorlaShell::Binding binding)
    {
        m_bindings.removeIf([&](const auto& entry) { return entry.first == chord; });
        m_bindings.append({chord, std::move(binding)});
        if (auto handler = m_bindingHandler)
            handler();
    }
    bool hasBindingHandler() const { return static_cast<bool>(m_bindingHandler); }
    // The desktop says how far the hold chord reaches; reported to the binding handler.
    void bindHold(VorlaShell::Binding binding)
    {
        m_holdBinding = std::move(binding);
        if (auto handler = m_bindingHandler)
            handler();
    }

    std::expected<HandlerRef, VorlaShell::KeyboardFailure> installHandler(Handler handler) override
    {
        if (handlerFailure)
            return std::unexpected(*handlerFailure);
        const auto ref = HandlerRef(++m_next);
        m_handlers.emplace(ref, std::move(handler));
        log << QStringLiteral("install handler");
        return ref;
    }

    void removeHandler(HandlerRef handler) override
    {
        if (m_handlers.erase(handler) == 0)
            faults << QStringLiteral("remove of a handler not installed");
        log << QStringLiteral("remove handler");
    }

    std::expected<HotKeyRef, VorlaShell::KeyboardFailure>
    registerHotKey(VorlaShell::KeyChord chord, VorlaShell::HotKeyID id) override
    {
        if (takenElsewhere.contains(chord))
            return std::unexpected(VorlaShell::KeyboardFailure::Taken);
        const auto ref = HotKeyRef(++m_next);
        m_registrations.emplace(ref, Registration{chord, id});
        log << QStringLiteral("register ") + name(chord);
        return ref;
    }

    void unregisterHotKey(HotKeyRef hotKey) override
    {
        const auto found = m_registrations.find(hotKey);
        if (found == m_registrations.end()) {
            faults << QStringLiteral("unregister of a hot key not registered");
            return;
        }
        log << QStringLiteral("unregister ") + name(found->second.chord);
        m_registrations.erase(found);
    }

    VorlaShell::Modifiers modifiers() const override { return held; }
    std::optional<VorlaCore::Clock::Duration> lastKeyDown() const override { return lastKey; }
    bool reportsChanges() const override { return reportChanges; }
    void setChangeHandler(ChangeHandler handler) override
    {
        if (handler && !reportChanges)
            faults << QStringLiteral("change handler on a keyboard that reports no changes");
        m_changeHandler = std::move(handler);
    }

    VorlaShell::Binding binding(HotKeyRef hotKey) const override
    {
        const auto found = m_registrations.find(hotKey);
        if (found == m_registrations.end())
            return {};
        for (const auto& [chord, binding] : m_bindings) {
            if (chord == found->second.chord)
                return binding;
        }
        return {};
    }
    void setBindingHandler(ChangeHandler handler) override
    {
        m_bindingHandler = std::move(handler);
    }
    VorlaShell::Binding holdBinding() const override { return m_holdBinding; }

    // The test changed `held` or `lastKey`: reported to the change handler when there is one.
    void changed()
    {
        if (auto handler = m_changeHandler)
            handler();
    }
    bool hasChangeHandler() const { return static_cast<bool>(m_changeHandler); }

    // The member presses `chord`: nothing when no registration takes it (it reaches the program
    // in front), otherwise whether a handler took the press.
    std::optional<bool> press(VorlaShell::KeyChord chord)
    {
        for (const auto& [ref, registration] : m_registrations) {
            if (registration.chord == chord)
                return deliver(registration.id).value_or(false);
        }
        return std::nullopt;
    }

    // A hot-key event with any id, as the desktop delivers it: nothing when no handler is
    // installed, otherwise whether one handled it.
    std::optional<bool> deliver(VorlaShell::HotKeyID id)
    {
        if (m_handlers.empty())
            return std::nullopt;
        // A copy, since a handler may remove itself.
        const auto handlers = m_handlers;
        for (const auto& [ref, handler] : handlers) {
            if (handler(id))
                return true;
        }
        return false;
    }

    int handlerCount() const { return int(m_handlers.size()); }
    QList<Registration> registrations() const
    {
        QList<Registration> all;
        for (const auto& [ref, registration] : m_registrations)
            all.append(registration);
        return all;
    }
    int registrationCount(VorlaShell::KeyChord chord) const
    {
        int count = 0;
        for (const auto& [ref, registration] : m_registrations)
            count += registration.chord == chord ? 1 : 0;
        return count;
    }

    static QString name(VorlaShell::KeyChord chord)
    {
        using VorlaShell::Modifier;
        QString text;
        if (chord.modifiers.testFlag(Modifier::Control))
            text += QStringLiteral("Ctrl+");
        if (chord.modifiers.testFlag(Modifier::Alt))
            text += QStringLiteral("Alt+");
        if (chord.modifiers.testFlag(Modifier::Shift))
            text += QStringLiteral("Shift+");
        if (chord.modifiers.testFlag(Modifier::Super))
            text += QStringLiteral("Super+");
        return text + (chord.key == VorlaShell::Key::Space ? QStringLiteral("Space")
                                                           : QStringLiteral("Escape"));
    }

private:
    quint64 m_next = 0;
    std::map<HandlerRef, Handler> m_handlers;
    std::map<HotKeyRef, Registration> m_registrations;
    ChangeHandler m_changeHandler;
    QList<std::pair<VorlaShell::KeyChord, VorlaShell::Binding>> m_bindings;
    ChangeHandler m_bindingHandler;
    VorlaShell::Binding m_holdBinding;
};

} // namespace VorlaTest
