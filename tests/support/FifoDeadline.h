#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace VorlaTest {

// Runs `work`, which opens the FIFO at `fifo` somewhere, on a thread of its own and waits up to
// `deadline` for it to end. Work still waiting then is released by a writer opening and
// closing the FIFO, so the test ends either way. Whether the work ended within the deadline:
// then it never waited for a writer.
inline bool endsWithoutWaitingOn(const QString& fifo, const std::function<void()>& work,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    std::promise<void> ended;
    std::future<void> ending = ended.get_future();
    std::thread worker([&] {
        work();
        ended.set_value();
    });
    const bool inTime = ending.wait_for(deadline) == std::future_status::ready;
    while (ending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    worker.join();
    return inTime;
}

} // namespace VorlaTest
