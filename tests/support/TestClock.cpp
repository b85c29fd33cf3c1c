#include "TestClock.h"

namespace VorlaTest {

struct TestClock::State {
    // Keyed by (due time, sequence) so equal due times keep their scheduling order.
    std::map<std::pair<qint64, quint64>, std::function<void()>> queue;
    quint64 sequence = 0;
};

namespace {

class QueuedCall final : public VorlaCore::detail::ScheduledCall {
public:
    QueuedCall(std::weak_ptr<TestClock::State> state, std::pair<qint64, quint64> key)
        : m_state(std::move(state)), m_key(key)
    {
    }
    void cancel() override
    {
        if (auto state = m_state.lock())
            state->queue.erase(m_key);
    }
    bool isPending() const override
    {
        auto state = m_state.lock();
        return state && state->queue.contains(m_key);
    }

private:
    std::weak_ptr<TestClock::State> m_state;
    std::pair<qint64, quint64> m_key;
};

} // namespace

TestClock::TestClock(QDateTime start)
    : m_start(std::move(start)), m_state(std::make_shared<State>())
{
}

TestClock::~TestClock() = default;

VorlaCore::TimerHandle TestClock::schedule(Duration delay, std::function<void()> call)
{
    const std::pair<qint64, quint64> key{(m_elapsed + std::max(delay, Duration(0))).count(),
                                         m_state->sequence++};
    m_state->queue.emplace(key, std::move(call));
    return VorlaCore::TimerHandle(std::make_shared<QueuedCall>(m_state, key));
}

void TestClock::advance(Duration by)
{
    const Duration target = m_elapsed + by;
    while (!m_state->queue.empty()) {
        auto first = m_state->queue.begin();
        if (first->first.first > target.count())
            break;
        m_elapsed = Duration(first->first.first);
        auto call = std::move(first->second);
        m_state->queue.erase(first);
        call();
    }
    m_elapsed = target;
}

int TestClock::pendingCount() const
{
    return static_cast<int>(m_state->queue.size());
}

} // namespace VorlaTest
