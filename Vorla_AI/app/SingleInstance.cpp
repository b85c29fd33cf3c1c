#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>

#include <utility>

namespace VorlaShell {

namespace {
Q_LOGGING_CATEGORY(lcInstance, "ai.vorla.desktop.instance")
}

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

SingleInstance::~SingleInstance()
{
    if (m_owner) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(serviceName);
    }
}

SingleInstance::Claim SingleInstance::claim(Request request)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::NoBus;
    // The object first, so a second launch that sees the name can always reach it.
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owner = true;
        return Claim::Owner;
    }
    m_bus.unregisterObject(objectPath);
    const bool quit = request == Request::Quit;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                       quit ? QStringLiteral("Quit") : QStringLiteral("OpenChat"));
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCWarning(lcInstance) << (quit ? "the running program did not quit:"
                                       : "the running program did not open its chat:")
                              << answer.errorName();
    return Claim::AlreadyRunning;
}

void SingleInstance::setOnOpenChat(std::function<void()> openChat)
{
    m_onOpenChat = std::move(openChat);
    if (m_onOpenChat && std::exchange(m_openChatPending, false))
        m_onOpenChat();
}

void SingleInstance::OpenChat()
{
    if (!m_onOpenChat) {
        qCInfo(lcInstance) << "a second launch asked for the chat while starting: opens it then";
        m_openChatPending = true;
        return;
    }
    m_onOpenChat();
}

void SingleInstance::Quit()
{
    if (m_onQuit)
        m_onQuit();
}

} // namespace VorlaShell
