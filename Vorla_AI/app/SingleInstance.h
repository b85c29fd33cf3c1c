#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace VorlaShell {

// One running program per desktop session: the first launch owns a name on the session bus and
// answers OpenChat there; a later launch finds the name taken, asks the owner to open the chat
// and ends. Without a session bus every launch runs on its own.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ai.vorla.desktop.Application")
public:
    static inline const QString serviceName = QStringLiteral("ai.vorla.desktop");
    static inline const QString objectPath = QStringLiteral("/ai/vorla/desktop");
    static inline const QString interfaceName = QStringLiteral("ai.vorla.desktop.Application");

    enum class Claim { Owner, AlreadyRunning, NoBus };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name; when another program holds it, asks that one to open its chat.
    Claim claim();

    // What OpenChat runs in the owner.
    std::function<void()> onOpenChat;

public slots:
    Q_SCRIPTABLE void OpenChat();

private:
    QDBusConnection m_bus;
    bool m_owner = false;
};

} // namespace VorlaShell
