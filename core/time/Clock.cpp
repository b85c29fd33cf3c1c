#include "time/Clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace VorlaCore {

namespace {

class TimerCall final : public detail::ScheduledCall,
                        public std::enable_shared_from_this<TimerCall> {
public:
    explicit TimerCall(std::function<void()> call) : m_call(std::move(call)) {}
    ~TimerCall() override { cancel(); }

    void start(Clock::Duration delay)
    {
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        std::weak_ptr<TimerCall> weak = shared_from_this();
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [weak] {
            if (auto self = weak.lock())
                self->fire();
        });
        m_timer->start(delay);
    }

    void cancel() override
    {
        m_call = nullptr;
        if (m_timer) {
            m_timer->stop();
            // The timer may be the sender of the signal that is running now.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

    bool isPending() const override { return static_cast<bool>(m_call); }

private:
    void fire()
    {
        auto call = std::move(m_call);
        m_call = nullptr;
        if (m_timer) {
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        if (call)
            call();
    }

    std::function<void()> m_call;
    QPointer<QTimer> m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }

    Duration elapsed() const override { return Duration(m_started.elapsed()); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    TimerHandle schedule(Duration delay, std::function<void()> call) override
    {
        auto timer = std::make_shared<TimerCall>(std::move(call));
        timer->start(delay);
        return TimerHandle(timer);
    }

private:
    QElapsedTimer m_started;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace VorlaCore
