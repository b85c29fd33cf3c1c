#include "time/SystemClock.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace VorlaCore {

namespace detail {

class SystemCall final : public ScheduledCall, public std::enable_shared_from_this<SystemCall> {
public:
    SystemCall(std::function<void()> call, Clock::Duration due, quint64 sequence)
        : m_call(std::move(call)), m_due(due), m_sequence(sequence)
    {
    }
    ~SystemCall() override { cancel(); }

    Clock::Duration due() const { return m_due; }
    quint64 sequence() const { return m_sequence; }

    void start(Clock::Duration delay)
    {
        if (!m_timer) {
            m_timer = new QTimer;
            m_timer->setSingleShot(true);
            m_timer->setTimerType(Qt::PreciseTimer);
            std::weak_ptr<SystemCall> weak = shared_from_this();
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [weak] {
                if (auto self = weak.lock())
                    self->fire();
            });
        }
        m_timer->start(std::max(delay, Clock::Duration(0)));
    }

    void cancel() override
    {
        m_call = nullptr;
        dropTimer();
    }

    bool isPending() const override { return static_cast<bool>(m_call); }

    void fire()
    {
        auto call = std::move(m_call);
        m_call = nullptr;
        dropTimer();
        if (call)
            call();
    }

private:
    void dropTimer()
    {
        if (m_timer) {
            m_timer->stop();
            // The timer may be the sender of the signal that is running now.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

    std::function<void()> m_call;
    Clock::Duration m_due;
    quint64 m_sequence;
    QPointer<QTimer> m_timer;
};

} // namespace detail

Clock::Duration bootTime()
{
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::seconds(time.tv_sec) +
                                                       std::chrono::nanoseconds(time.tv_nsec));
}

SystemClock::SystemClock(Source source) : m_source(std::move(source)), m_origin(m_source()) {}

SystemClock::~SystemClock() = default;

Clock::Duration SystemClock::elapsed() const
{
    return m_source() - m_origin;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

TimerHandle SystemClock::schedule(Duration delay, std::function<void()> call)
{
    std::erase_if(m_calls, [](const std::weak_ptr<detail::SystemCall>& weak) {
        const auto kept = weak.lock();
        return !kept || !kept->isPending();
    });
    delay = std::max(delay, Duration(0));
    auto scheduled =
        std::make_shared<detail::SystemCall>(std::move(call), elapsed() + delay, m_sequence++);
    scheduled->start(delay);
    m_calls.push_back(scheduled);
    return TimerHandle(scheduled);
}

void SystemClock::wake()
{
    // One at a time, looking afresh each round: a call may cancel or schedule others.
    for (;;) {
        const Duration at = elapsed();
        std::shared_ptr<detail::SystemCall> first;
        for (const std::weak_ptr<detail::SystemCall>& weak : m_calls) {
            auto call = weak.lock();
            if (!call || !call->isPending() || call->due() > at)
                continue;
            if (!first || std::pair(call->due(), call->sequence()) <
                              std::pair(first->due(), first->sequence()))
                first = std::move(call);
        }
        if (!first)
            break;
        first->fire();
    }
    const Duration at = elapsed();
    for (const std::weak_ptr<detail::SystemCall>& weak : m_calls) {
        if (const auto call = weak.lock(); call && call->isPending())
            call->start(call->due() - at);
    }
}

// Beside the clock it returns, so that Clock itself knows nothing of it.
Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace VorlaCore
