#pragma once

#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QRegion>

#include <atomic>
#include <deque>
#include <functional>
#include <utility>

class QQuickWindow;

namespace VorlaShell {

// Cuts the panel's window to the outline of what it shows, for displays where nothing
// composites it and clear pixels would show black. The outline follows the panel as it
// animates, in step with the frames that reach the screen: while a frame is on its way the
// window keeps only what both the shown frame and the coming ones cover, and takes the new
// frame's outline once that frame is shown. So neither a clear pixel nor a cut-off edge of an
// old frame ever shows.
class PanelMask final : public QObject {
    Q_OBJECT
public:
    // The outline of what the window shows now, in the window's coordinates.
    using Outline = std::function<QPainterPath()>;

    PanelMask(QQuickWindow& window, Outline outline);

    // The window took `to` in one step from `from`. A new size keeps the shown picture where it
    // is on the screen (the window's content stays in place), so the outlines move the other
    // way within the window; a plain move carries the picture and its outline along.
    void windowMoved(const QRect& from, const QRect& to);

    // What the window keeps, in its own coordinates.
    QRegion region() const { return m_applied; }

private:
    void frameAnimated();
    void frameShown(quint64 frame);
    void apply();

    QQuickWindow& m_window;
    Outline m_outline;
    QPainterPath m_lastOutline;
    // The outline of the frame on the screen, and those of frames synced since, by number.
    QRegion m_shown;
    std::deque<std::pair<quint64, QRegion>> m_coming;
    QRegion m_applied;
    quint64 m_frames = 0;
    // The number of the latest outline, read by the render thread while the GUI thread waits
    // for the scene's synchronisation; and the one the render thread is drawing.
    std::atomic<quint64> m_latest{0};
    quint64 m_drawing = 0;
};

} // namespace VorlaShell
