#pragma once

#include "time/Clock.h"

#include <QDateTime>

#include <map>
#include <memory>

namespace VorlaTest {

// A clock that moves only when a test advances it. Due calls run in order of their due
// time (then of scheduling), each seeing elapsed() at its own due time. It sleeps as the
// machine does: suspend() moves time on while every waiting call's timer stands still, and
// wake() runs what fell due meanwhile.
class TestClock final : public VorlaCore::Clock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~TestClock() override;

    Duration elapsed() const override { return m_elapsed; }
    QDateTime now() const override { return m_start.addMSecs(m_elapsed.count()); }
    VorlaCore::TimerHandle schedule(Duration delay, std::function<void()> call) override;
    // Runs now, in order of due time, every call that fell due while the machine slept; the
    // others' timers count again towards their own due times.
    void wake() override;

    // Moves time forward by `by`, running every call that falls due on the way, including
    // calls that those calls schedule within the interval.
    void advance(Duration by);
    // The machine sleeps for `by`: time moves on, and the waiting calls' timers, which count
    // only while it is awake, fire that much later unless wake() comes first.
    void suspend(Duration by);
    // The number of calls still waiting.
    int pendingCount() const;

    struct State;

private:
    QDateTime m_start;
    Duration m_elapsed{0};
    std::shared_ptr<State> m_state;
};

} // namespace VorlaTest
