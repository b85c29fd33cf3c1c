#include "TestClock.h"

#include <algorithm>

namespace VorlaTest {

struct TestClock::State {
    struct Call {
        qint64 due;   // when the call falls due on the clock
        qint64 fires; // when its timer fires: later by the time slept since it was armed
        std::function<void()> run;
    };
    // Keyed by scheduling order, which breaks ties between equal times.
    std::map<quint64, Call> calls;
    quint64 sequence = 0;

    // The first call, by `time` and then by order, that comes at or before `limit`.
    template <typename Time>
    std::map<quint64, Call>::iterator first(qint64 limit, Time time)
    {
        auto found = calls.end();
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (time(it->second) <= limit &&
                (found == calls.end() || time(it->second) < time(found->second)))
                found = it;
        }
        return found;
    }
};

namespace {

class QueuedCall final : public VorlaCore::detail::ScheduledCall {
public:
    QueuedCall(std::weak_ptr<TestClock::State> state, quint64 key)
        : m_state(std::move(state)), m_key(key)
    {
    }
    void cancel() override
    {
        if (auto state = m_state.lock())
            state->calls.erase(m_key);
    }
    bool isPending() const override
    {
        auto state = m_state.lock();
        return state && state->calls.contains(m_key);
    }

private:
    std::weak_ptr<TestClock::State> m_state;
    quint64 m_key;
};

} // namespace

TestClock::TestClock(QDateTime start)
    : m_start(std::move(start)), m_state(std::make_shared<State>())
{
}

TestClock::~TestClock() = default;

VorlaCore::TimerHandle TestClock::schedule(Duration delay, std::function<void()> call)
{
    const qint64 due = (m_elapsed + std::max(delay, Duration(0))).count();
    const quint64 key = m_state->sequence++;
    m_state->calls.emplace(key, State::Call{due, due, std::move(call)});
    return VorlaCore::TimerHandle(std::make_shared<QueuedCall>(m_state, key));
}

void TestClock::advance(Duration by)
{
    const Duration target = m_elapsed + by;
    for (;;) {
        auto first = m_state->first(target.count(), [](const State::Call& c) { return c.fires; });
        if (first == m_state->calls.end())
            break;
        m_elapsed = std::max(m_elapsed, Duration(first->second.fires));
        auto call = std::move(first->second.run);
        m_state->calls.erase(first);
        call();
    }
    m_elapsed = target;
}

void TestClock::suspend(Duration by)
{
    m_elapsed += by;
    for (auto& [key, call] : m_state->calls)
        call.fires += by.count();
}

void TestClock::wake()
{
    for (auto& [key, call] : m_state->calls)
        call.fires = call.due;
    for (;;) {
        auto first = m_state->first(m_elapsed.count(), [](const State::Call& c) { return c.due; });
        if (first == m_state->calls.end())
            break;
        auto call = std::move(first->second.run);
        m_state->calls.erase(first);
        call();
    }
}

int TestClock::pendingCount() const
{
    return static_cast<int>(m_state->calls.size());
}

} // namespace VorlaTest
