#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace VorlaShell {

// One running program per desktop session: the first launch owns a name on the session bus and
// answers OpenChat and Quit there; a later launch finds the name taken, asks the owner to open
// the chat (or to quit) and ends. A request that comes while the owner is still starting is
// kept until it can act on it. Without a session bus every launch runs on its own.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ai.vorla.desktop.Application")
public:
    static inline const QString serviceName = QStringLiteral("ai.vorla.desktop");
    static inline const QString objectPath = QStringLiteral("/ai/vorla/desktop");
    static inline const QString interfaceName = QStringLiteral("ai.vorla.desktop.Application");

    enum class Claim { Owner, AlreadyRunning, NoBus };
    // What a later launch asks of the running program.
    enum class Request { OpenChat, Quit };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name; when another program holds it, asks that one for `request`.
    Claim claim(Request request = Request::OpenChat);

    // What OpenChat runs in the owner. Set once the program can open its chat; an OpenChat
    // that came before runs then.
    void setOnOpenChat(std::function<void()> openChat);
    // What Quit runs in the owner.
    void setOnQuit(std::function<void()> quit) { m_onQuit = std::move(quit); }

public slots:
    Q_SCRIPTABLE void OpenChat();
    Q_SCRIPTABLE void Quit();

private:
    QDBusConnection m_bus;
    bool m_owner = false;
    std::function<void()> m_onOpenChat;
    std::function<void()> m_onQuit;
    // An OpenChat came before there was anything to open.
    bool m_openChatPending = false;
};

} // namespace VorlaShell
