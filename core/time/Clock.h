#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace VorlaCore {

namespace detail {
struct ScheduledCall {
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};
} // namespace detail

// Owns one scheduled call: destroying or reassigning the handle cancels the call, so an
// owner that keeps its handles as members can never be called after it is gone.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::ScheduledCall> call) : m_call(std::move(call)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_call = std::move(other.m_call);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (m_call) {
            m_call->cancel();
            m_call.reset();
        }
    }
    bool isPending() const { return m_call && m_call->isPending(); }

private:
    std::shared_ptr<detail::ScheduledCall> m_call;
};

// The one source of time for every timed behaviour (deadlines, back-off, polls, health
// checks). Production uses Clock::system(); tests inject a clock they advance by hand.
// Everything runs on the thread that owns the clock, the main thread.
class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    // Time since an arbitrary start that never goes back and keeps counting while the
    // machine sleeps.
    virtual Duration elapsed() const = 0;
    // The wall-clock time, in UTC.
    virtual QDateTime now() const = 0;
    // Calls `call` once, `delay` from now, unless the handle is cancelled or destroyed first.
    [[nodiscard]] virtual TimerHandle schedule(Duration delay, std::function<void()> call) = 0;
    // The machine woke from sleep. Timers stand still while it sleeps, so a call whose delay
    // passed meanwhile would come late: this runs every such call now, in order of due time.
    virtual void wake() = 0;

    static Clock& system();
};

} // namespace VorlaCore
