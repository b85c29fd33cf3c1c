#pragma once

#include "platform/KeyboardBackend.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace VorlaShell {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    QString id;
    QVariantMap properties;

    bool operator==(const PortalShortcut&) const = default;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The keyboard of a Wayland session: the open chord is a shortcut bound through the desktop's
// GlobalShortcuts portal, everything else (Escape, the modifiers, the last key press and their
// change reports) comes from `keys`, the XWayland keyboard, and so works only while one of our
// windows has focus. The desktop decides the trigger, and when: it may ask the member first,
// bind another one, bind none, or bind one later from its own settings; binding() follows it.
// The hold-to-talk chord is bound there too, so a hold reaches us whatever program has the
// keyboard: between the desktop's press and release reports modifiers() holds the chord, beside
// whatever XWayland reports. Main thread only.
class PortalShortcuts final : public QObject, public KeyboardBackend {
    Q_OBJECT
    Q_PROPERTY(QString trigger READ trigger NOTIFY triggerChanged)

public:
    static inline const QString shortcutId = QStringLiteral("open-chat");
    static inline const QString description = QStringLiteral("Open Vorla chat");
    static inline const QString preferredTrigger = portalTrigger(openChatChord);
    // The chord the portal binding stands for.
    static constexpr KeyChord boundChord = openChatChord;
    static inline const QString holdShortcutId = QStringLiteral("hold-to-talk");
    static inline const QString holdDescription = QStringLiteral("Hold to talk to Vorla");
    static inline const QString holdPreferredTrigger = portalTrigger(holdToTalkChord);

    // `clock` times the portal's answers.
    PortalShortcuts(KeyboardBackend& keys, const QDBusConnection& bus, VorlaCore::Clock& clock,
                    QObject* parent = nullptr);
    // Closes the portal session.
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Creates the portal session, then binds the open shortcut; every outcome is logged and
    // reported through binding() from the event loop. Nothing waits for it. Called once.
    void start();
    // Asking until the desktop answered; Bound once it names a trigger for the open shortcut;
    // Unbound without a portal, when the member or the desktop refused, when the desktop bound
    // no key to it, or when no answer came in time (a late answer still counts).
    Binding::State state() const { return m_state; }
    bool isBound() const { return m_state == Binding::State::Bound; }
    // The trigger as the desktop describes it ("Ctrl+Alt+Space", or whatever the member chose);
    // empty while nothing is bound.
    QString trigger() const { return m_trigger; }

    [[nodiscard]] std::expected<HandlerRef, KeyboardFailure>
    installHandler(Handler handler) override;
    void removeHandler(HandlerRef handler) override;
    [[nodiscard]] std::expected<HotKeyRef, KeyboardFailure> registerHotKey(KeyChord chord,
                                                                           HotKeyID id) override;
    void unregisterHotKey(HotKeyRef hotKey) override;
    Modifiers modifiers() const override;
    std::optional<VorlaCore::Clock::Duration> lastKeyDown() const override;
    bool reportsChanges() const override;
    void setChangeHandler(ChangeHandler handler) override;
    Binding binding(HotKeyRef hotKey) const override;
    void setBindingHandler(ChangeHandler handler) override;
    Binding holdBinding() const override { return m_hold; }
    // The desktop reports the hold shortcut held (between its Activated and Deactivated).
    bool holdHeld() const { return m_holdHeld; }

signals:
    void triggerChanged();

private slots:
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);

private:
    struct InstalledHandler {
        Handler handler;
        std::optional<HandlerRef> inner;
    };
    // A registration either lives in `keys` or is the portal binding under an id.
    using Registration = std::variant<HotKeyRef, HotKeyID>;

    void createSession();
    void bind();
    // Neither shortcut is bound, for `why`.
    void refuse(const QString& why);
    void setBinding(Binding::State state, const QString& trigger, Binding hold);
    void setHoldHeld(bool held);
    // A list of the desktop's bindings names our trigger, or leaves it without one.
    void takeTrigger(const PortalShortcutList& shortcuts);
    bool fromOurSession(const QDBusMessage& message) const;
    void watchSignal(const QString& name, const char* slot, bool on);

    KeyboardBackend& m_keys;
    QDBusConnection m_bus;
    VorlaCore::Clock& m_clock;
    QString m_session;
    Binding::State m_state = Binding::State::Asking;
    ChangeHandler m_bindingHandler;
    ChangeHandler m_changeHandler;
    // The desktop reports a held trigger as Activated once, and Deactivated at release.
    bool m_held = false;
    // The hold chord as the desktop reports it, apart from what XWayland sees.
    bool m_holdHeld = false;
    QString m_trigger;
    Binding m_hold{.state = Binding::State::Asking, .trigger = {}};
    quint64 m_next = 0;
    std::map<HandlerRef, InstalledHandler> m_handlers;
    std::map<HotKeyRef, Registration> m_registrations;
};

} // namespace VorlaShell

Q_DECLARE_METATYPE(VorlaShell::PortalShortcut)
