#pragma once

#include "time/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace VorlaCore {

// CLOCK_BOOTTIME in milliseconds: unlike the monotonic clock, it keeps counting while the
// machine is suspended.
Clock::Duration bootTime();

namespace detail {
class SystemCall;
}

// The clock behind Clock::system(): elapsed time read from `source`, calls fired by Qt's
// timers. Those timers run on monotonic time, which stands still while the machine sleeps, so
// wake() fires what fell due meanwhile and re-arms the rest for the time that is left.
class SystemClock final : public Clock {
public:
    using Source = std::function<Duration()>;

    explicit SystemClock(Source source = bootTime);
    ~SystemClock() override;

    Duration elapsed() const override;
    QDateTime now() const override;
    [[nodiscard]] TimerHandle schedule(Duration delay, std::function<void()> call) override;
    void wake() override;

private:
    Source m_source;
    Duration m_origin;
    quint64 m_sequence = 0;
    std::vector<std::weak_ptr<detail::SystemCall>> m_calls;
};

} // namespace VorlaCore
