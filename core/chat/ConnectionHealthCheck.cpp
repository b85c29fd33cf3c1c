#include "chat/ConnectionHealthCheck.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace VorlaCore {

ConnectionHealthCheck::ConnectionHealthCheck(Clock& clock, Clock::Duration timeout)
    : m_clock(clock), m_timeout(timeout)
{
}

void ConnectionHealthCheck::startHealthCheck(PingOperation ping, std::function<void()> onFailure)
{
    cancelHealthCheck();
    const QUuid attempt = m_generation;
    std::weak_ptr<ConnectionHealthCheck*> weak = m_self;

    // Armed before the ping, so a ping that fails at once still finds its deadline.
    m_deadline = m_clock.schedule(m_timeout, [weak, attempt, onFailure] {
        const auto self = weak.lock();
        if (!self || (*self)->m_generation != attempt)
            return;
        (*self)->cancelHealthCheck();
        onFailure();
    });

    ping([weak, attempt, onFailure](std::optional<QString> error) {
        // The pong may come from another thread and even inside the ping call: always hop
        // to the main thread's event loop before touching the check.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, attempt, onFailure, error = std::move(error)] {
                const auto self = weak.lock();
                if (!self || (*self)->m_generation != attempt)
                    return;
                (*self)->cancelHealthCheck();
                if (error)
                    onFailure();
            },
            Qt::QueuedConnection);
    });
}

void ConnectionHealthCheck::cancelHealthCheck()
{
    m_generation = QUuid::createUuid();
    m_deadline.cancel();
}

} // namespace VorlaCore
