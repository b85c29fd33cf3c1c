#pragma once

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace VorlaTest {

// Grabs a rectangle of the X screen over and over on a connection and thread of its own, as a
// screen recorder would, while the test's own thread drives the program. Each frame is handed
// to `look`, with the time it was taken, in order on a thread of its own: a slow look (the
// sanitizer build's, a loaded machine's) must not space the grabs out.
class ScreenGrabber {
public:
    using Clock = std::chrono::steady_clock;
    using Look = std::function<void(const QImage& frame, Clock::time_point taken)>;

    ScreenGrabber(const QRect& area, std::chrono::milliseconds interval, Look look)
        : m_area(area), m_interval(interval), m_look(std::move(look))
    {
    }
    ~ScreenGrabber() { stop(); }

    // False when the display cannot be reached.
    bool start()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_running = true;
        m_grabbing = true;
        m_looker = std::thread([this] { lookAtFrames(); });
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Returns once every grabbed frame has been looked at.
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        {
            const std::scoped_lock guard(m_queueLock);
            m_grabbing = false;
        }
        m_queued.notify_one();
        if (m_looker.joinable())
            m_looker.join();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    int frames() const { return m_frames; }
    // The longest time between two frames.
    std::chrono::milliseconds longestGap() const { return m_longestGap; }

    // One grab of `area` on `connection` (32-bit pixels of a 24-bit screen); null on failure.
    static QImage grab(xcb_connection_t* connection, xcb_window_t root, const QRect& area)
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image;
        const int length = xcb_get_image_data_length(reply);
        if (length >= area.width() * area.height() * 4) {
            image = QImage(area.size(), QImage::Format_RGB32);
            const uint8_t* data = xcb_get_image_data(reply);
            for (int y = 0; y < area.height(); ++y)
                std::memcpy(image.scanLine(y), data + qsizetype(y) * area.width() * 4,
                            size_t(area.width()) * 4);
        }
        std::free(reply);
        return image;
    }

private:
    void run()
    {
        Clock::time_point last{};
        while (m_running) {
            const Clock::time_point taken = Clock::now();
            const QImage frame = grab(m_connection, m_root, m_area);
            if (!frame.isNull()) {
                if (m_frames > 0) {
                    const auto gap =
                        std::chrono::duration_cast<std::chrono::milliseconds>(taken - last);
                    m_longestGap = std::max(m_longestGap, gap);
                }
                last = taken;
                ++m_frames;
                {
                    const std::scoped_lock guard(m_queueLock);
                    m_queue.emplace_back(frame, taken);
                }
                m_queued.notify_one();
            }
            std::this_thread::sleep_until(taken + m_interval);
        }
    }

    void lookAtFrames()
    {
        std::unique_lock guard(m_queueLock);
        for (;;) {
            m_queued.wait(guard, [this] { return !m_queue.empty() || !m_grabbing; });
            if (m_queue.empty())
                return;
            std::vector<std::pair<QImage, Clock::time_point>> frames;
            frames.swap(m_queue);
            guard.unlock();
            for (const auto& [frame, taken] : frames)
                m_look(frame, taken);
            guard.lock();
        }
    }

    QRect m_area;
    std::chrono::milliseconds m_interval;
    Look m_look;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::thread m_looker;
    std::mutex m_queueLock;
    std::condition_variable m_queued;
    std::vector<std::pair<QImage, Clock::time_point>> m_queue;
    bool m_grabbing = false;
    std::atomic<int> m_frames{0};
    std::chrono::milliseconds m_longestGap{0};
};

} // namespace VorlaTest
