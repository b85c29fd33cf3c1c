#pragma once

#include "time/Clock.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace VorlaCore {

// A one-shot watchdog for a ping: each attempt arms a deadline, sends the ping and reports
// at most once, when the deadline passes before the pong or when the pong carries an error.
// Results of an earlier attempt are recognised by their generation and dropped.
class ConnectionHealthCheck {
public:
    // Called with no error when the pong arrived, or with the error that ended the ping.
    using PongHandler = std::function<void(std::optional<QString> error)>;
    using PingOperation = std::function<void(PongHandler)>;

    ConnectionHealthCheck(Clock& clock, Clock::Duration timeout);
    ~ConnectionHealthCheck() = default;
    ConnectionHealthCheck(const ConnectionHealthCheck&) = delete;
    ConnectionHealthCheck& operator=(const ConnectionHealthCheck&) = delete;

    // Ends any running attempt and starts a new one; returns once `ping` has been called.
    void startHealthCheck(PingOperation ping, std::function<void()> onFailure);
    // Ends the current attempt, if any, without reporting.
    void cancelHealthCheck();

    const QUuid& generation() const { return m_generation; }
    bool isWaiting() const { return m_deadline.isPending(); }
    Clock::Duration timeout() const { return m_timeout; }

private:
    Clock& m_clock;
    QUuid m_generation = QUuid::createUuid();
    TimerHandle m_deadline;
    const Clock::Duration m_timeout;
    // Late pongs hold this weakly: a check that is gone reports nothing.
    std::shared_ptr<ConnectionHealthCheck*> m_self = std::make_shared<ConnectionHealthCheck*>(this);
};

} // namespace VorlaCore
