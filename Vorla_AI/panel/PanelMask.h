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
// window keeps only what both the shown frame and the coming ones cover, and takes the new
// frame's outline once that frame is shown. So neither a clear pixel nor a cut-off edge of an
// old frame ever shows.
class PanelMask final : public QObject {
    Q_OBJECT
public:
    // The outline of what the window shows now, in the window's coordinates.
    using Outline = std::function<QPainterPath()>;

    PanelMask(QWindow& window, FrameTracker& frames, Outline outline);

    // The window took `to` in one step from `from`. A new size keeps the shown picture where it
    // is on the screen (the window's content stays in place), so the outlines move the other
    // way within the window; a plain move carries the picture and its outline along.
    void windowMoved(const QRect& from, const QRect& to);

    // What the window keeps, in its own coordinates.
    QRegion region() const { return m_applied; }

private:
    void framePrepared(quint64 frame);
    void frameShown(quint64 frame);
    void apply();

    QWindow& m_window;
    Outline m_outline;
    QPainterPath m_lastOutline;
    // The outline of the frame on the screen, and those of the frames on their way, by number.
    QRegion m_shown;
    std::deque<std::pair<quint64, QRegion>> m_coming;
    QRegion m_applied;
};

} // namespace VorlaShell
