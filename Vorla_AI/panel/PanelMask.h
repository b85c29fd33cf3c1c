#pragma once

#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QRegion>

#include <deque>
#include <functional>
#include <utility>

class QWindow;

namespace VorlaShell {

class FrameTracker;

// Cuts the panel's window to the outline of what it shows, for displays where nothing
// composites it and clear pixels would show black. The outline follows the panel as it
// animates, in step with the frames that reach the screen: while a frame is on its way the
// window keeps what the shown frame drew and what the coming ones will draw, and shrinks to a
// new frame's outline only once that frame is shown. So nothing the screen shows is ever cut
// away, however late the next frame is: a pixel cut from the window is lost, and the desktop
// shows there until the program draws again.
class PanelMask final : public QObject {
    Q_OBJECT
public:
    // The outline of what the window shows now, in the window's coordinates.
    using Outline = std::function<QPainterPath()>;

    PanelMask(QWindow& window, FrameTracker& frames, Outline outline);

    // The window is about to take `to` in one step from `from`, then took it. A new size keeps
    // the shown picture where it is on the screen (the window's content stays in place), so the
    // outlines move the other way within the window; a plain move carries the picture and its
    // outline along. The mask is relative to the window's corner: before a new size, the window
    // keeps the shown outline where it lies both before and after the step, so that the X server
    // keeps the picture through it.
    void windowMoving(const QRect& from, const QRect& to);
    void windowMoved(const QRect& from, const QRect& to);

    // What the window keeps, in its own coordinates.
    QRegion region() const { return m_applied; }

private:
    void framePrepared(quint64 frame);
    void frameShown(quint64 frame);
    void apply();
    void setMask(const QRegion& region);

    QWindow& m_window;
    Outline m_outline;
    QPainterPath m_lastOutline;
    // The outline of the frame on the screen, and those of the frames on their way, by number.
    QRegion m_shown;
    std::deque<std::pair<quint64, QRegion>> m_coming;
    QRegion m_applied;
};

} // namespace VorlaShell
