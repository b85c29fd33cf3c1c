#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

// The real pointer and keys on the test desktop, driven through xdotool.
namespace VorlaTest {

inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// xdotool returns once the X server has the event; the short wait lets it reach our windows.
inline bool moveTo(const QPoint& at)
{
    const bool moved =
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(40);
    return moved;
}

// "mousedown", "mouseup" or "click" of the left button.
inline bool button(const char* action)
{
    const bool done = xdotool({QString::fromLatin1(action), QStringLiteral("1")});
    QTest::qWait(40);
    return done;
}

// The middle of an item of a window, in the desktop's coordinates.
inline QPoint middleOf(const QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// An item's middle once it has stood still for a moment: windows and cards animate into place.
// Still is counted in frames shown, not only in time: on a busy machine a frame can come late,
// and an item that has not yet moved between two frames is not settled.
inline std::optional<QPoint> settledMiddle(const QQuickItem* item)
{
    QQuickWindow* window = item->window();
    // Counted on the render thread, which may still be in the slot after the disconnection.
    const auto shown = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [shown] { ++*shown; }, Qt::DirectConnection);
    QPoint last = middleOf(item);
    int seen = *shown;
    int stillFrames = 0;
    QElapsedTimer still;
    still.start();
    const bool settled = QTest::qWaitFor(
        [&] {
            if (*shown == seen) {
                window->update();
                return false;
            }
            seen = *shown;
            if (const QPoint now = middleOf(item); now != last) {
                last = now;
                stillFrames = 0;
                still.restart();
            } else {
                ++stillFrames;
            }
            window->update();
            return stillFrames >= 3 && still.elapsed() >= 250;
        },
        10000);
    QObject::disconnect(counting);
    return settled ? std::optional(last) : std::nullopt;
}

} // namespace VorlaTest
