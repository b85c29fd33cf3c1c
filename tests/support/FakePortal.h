#pragma once

#include "platform/PortalShortcuts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <utility>

namespace VorlaTest {

// The desktop portal as the shell meets it, on its own connection to the test session bus:
// GlobalShortcuts (sessions, bindings, key presses) and Settings. Answers through Request
// objects the way xdg-desktop-portal does, the Response before the method's reply.
class FakePortal final : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString shortcutsInterface =
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString settingsInterface =
        QStringLiteral("org.freedesktop.portal.Settings");

    // -- What the desktop does, set by the test.
    // A D-Bus error name CreateSession fails with.
    QString createError;
    uint createAnswer = 0;
    uint bindAnswer = 0;
    // The ids the desktop reports bound; by default what was asked.
    std::optional<QStringList> boundIds;
    QString trigger = QStringLiteral("Ctrl+Alt+Space");
    // What it binds to the hold shortcut; empty for no key.
    QString holdTrigger = QStringLiteral("Ctrl+Meta");
    // An old portal: requests live at paths of its own choosing, answered after the reply.
    bool ownRequestPaths = false;
    // The desktop keeps the member's confirmation of a binding open: BindShortcuts is replied
    // to, its Response held until answerHeldBinding().
    bool holdBindingAnswer = false;
    // Settings by (namespace, key); ReadOne exists only on newer portals.
    QMap<QPair<QString, QString>, QVariant> settings;
    bool hasReadOne = true;
    // Extra variant wrappers Read puts around a value (1 before 1.16, 2 since).
    int readWrapping = 1;

    // -- What the desktop saw, read by the test.
    QStringList calls;
    struct {
        QString session;
        VorlaShell::PortalShortcutList shortcuts;
    } seen;

    explicit FakePortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-portal")))
    {
        qDBusRegisterMetaType<VorlaShell::PortalShortcut>();
        qDBusRegisterMetaType<VorlaShell::PortalShortcutList>();
    }
    ~FakePortal() override { stop(); }

    bool start()
    {
        return m_bus.registerVirtualObject(path, this, QDBusConnection::SubPath) &&
               m_bus.registerService(service);
    }
    void stop()
    {
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path, QDBusConnection::UnregisterTree);
    }
    QString session() const { return m_session; }
    // Returns once everything this portal sent before has reached the bus.
    void roundTrip() { m_bus.interface()->isServiceRegistered(service); }

    // The member presses (or releases) a bound trigger.
    void activate(const QString& id, const QString& session = {})
    {
        keySignal(QStringLiteral("Activated"), id, session);
    }
    void deactivate(const QString& id, const QString& session = {})
    {
        keySignal(QStringLiteral("Deactivated"), id, session);
    }
    // The member rebinds the shortcut in the desktop's settings.
    void rebind(const QString& newTrigger)
    {
        trigger = newTrigger;
        QDBusMessage signal = QDBusMessage::createSignal(path, shortcutsInterface,
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(m_session))
               << QVariant::fromValue(
                      boundList(QStringList{VorlaShell::PortalShortcuts::shortcutId,
                                            VorlaShell::PortalShortcuts::holdShortcutId}));
        m_bus.send(signal);
    }
    // The member finally answers the held confirmation.
    void answerHeldBinding()
    {
        if (m_heldResponse.type() == QDBusMessage::SignalMessage)
            m_bus.send(std::exchange(m_heldResponse, QDBusMessage()));
    }
    void changeSetting(const QString& nameSpace, const QString& key, const QVariant& value)
    {
        settings[{nameSpace, key}] = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(path, settingsInterface, QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Every test on the desktop shares one session bus, and other test programs read the
        // portal too: only this process is the desktop's member here.
        if (message.service() != QDBusConnection::sessionBus().baseService()) {
            m_bus.send(message.createErrorReply(QDBusError::AccessDenied,
                                                QStringLiteral("another test's portal")));
            return true;
        }
        const QString member = message.member();
        calls << member;
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == settingsInterface)
            return handleSetting(message);
        if (member == u"Close") {
            m_bus.send(message.createReply());
            return true;
        }
        if (member == u"CreateSession") {
            if (!createError.isEmpty()) {
                m_bus.send(message.createErrorReply(createError, QStringLiteral("refused")));
                return true;
            }
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            m_session = path + QStringLiteral("/session/") + sender(message) + u'/' +
                        options.value(QStringLiteral("session_handle_token")).toString();
            answer(message, options, createAnswer, {{QStringLiteral("session_handle"), m_session}});
            return true;
        }
        if (member == u"BindShortcuts") {
            seen.session = arguments.value(0).value<QDBusObjectPath>().path();
            seen.shortcuts = qdbus_cast<VorlaShell::PortalShortcutList>(arguments.value(1));
            QStringList asked;
            for (const auto& shortcut : seen.shortcuts)
                asked << shortcut.id;
            answer(message, qdbus_cast<QVariantMap>(arguments.value(3)), bindAnswer,
                   {{QStringLiteral("shortcuts"),
                     QVariant::fromValue(boundList(boundIds.value_or(asked)))}},
                   holdBindingAnswer);
            return true;
        }
        return false;
    }

private:
    void keySignal(const QString& name, const QString& id, const QString& session)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, shortcutsInterface, name);
        signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? m_session : session))
               << id << qulonglong(1234) << QVariantMap();
        m_bus.send(signal);
    }

    VorlaShell::PortalShortcutList boundList(const QStringList& ids) const
    {
        VorlaShell::PortalShortcutList list;
        for (const QString& id : ids) {
            const bool hold = id == VorlaShell::PortalShortcuts::holdShortcutId;
            list.append({id,
                         {{QStringLiteral("description"),
                           hold ? VorlaShell::PortalShortcuts::holdDescription
                                : VorlaShell::PortalShortcuts::description},
                          {QStringLiteral("trigger_description"), hold ? holdTrigger : trigger}}});
        }
        return list;
    }

    static QString sender(const QDBusMessage& message)
    {
        return message.service().mid(1).replace(u'.', u'_');
    }

    void answer(const QDBusMessage& message, const QVariantMap& options, uint code,
                const QVariantMap& results, bool hold = false)
    {
        static int own = 0;
        const QString request = ownRequestPaths
                                    ? path + QStringLiteral("/request/own%1").arg(++own)
                                    : path + QStringLiteral("/request/") + sender(message) + u'/' +
                                          options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << (code == 0 ? results : QVariantMap());
        if (hold) {
            m_heldResponse = response;
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return;
        }
        if (!ownRequestPaths)
            m_bus.send(response);
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // An old portal's caller can listen only once the reply named the path; the answer
        // comes after the member decided.
        if (ownRequestPaths)
            QTimer::singleShot(100, [bus = m_bus, response]() mutable { bus.send(response); });
    }

    bool handleSetting(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        const bool readOne = message.member() == u"ReadOne";
        if ((readOne && !hasReadOne) || (!readOne && message.member() != u"Read")) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no")));
            return true;
        }
        const auto found =
            settings.find({arguments.value(0).toString(), arguments.value(1).toString()});
        if (found == settings.end()) {
            m_bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found")));
            return true;
        }
        QVariant value = *found;
        for (int i = 0; i < (readOne ? 0 : readWrapping); ++i)
            value = QVariant::fromValue(QDBusVariant(value));
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    QDBusConnection m_bus;
    QString m_session;
    QDBusMessage m_heldResponse;
};

} // namespace VorlaTest
