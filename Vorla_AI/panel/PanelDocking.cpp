/*
 * Turns a drag of the panel window into a docking choice and then brings the window to its dock. A
 * drag runs from begin through update to end, sharing an origin that marks it as active and a
 * candidate that holds the latest dock under the pointer. Pointer and window positions are
 * converted to the model's y-up frame for the arithmetic and back for the window. A release writes
 * the candidate to the model and the settings, then the glide steps itself through the clock until
 * the window reaches its frame.
 */
#include "panel/PanelDocking.h"

#include "dock/DockPreview.h"
#include "model/NotchModel.h"
#include "model/PanelSettings.h"
#include "platform/DesktopScreens.h"

#include "config/Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace VorlaShell {

PanelDocking::PanelDocking(NotchModel& model, VorlaCore::Clock& clock,
                           VorlaCore::Settings& settings, QWindow& panel, QObject* parent)
    : QObject(parent), m_model(model), m_clock(clock), m_settings(settings), m_panel(panel)
{
}

PanelDocking::~PanelDocking() = default;

void PanelDocking::begin(const QPointF& point)
{
    if (m_model.webChat().hasModal())
        return;
    // A grab during a glide stops it where it is, so the origin taken below is the panel's current
    // frame and no later tick moves the window against the pointer.
    m_glideTick.cancel();
    m_glide.stop();
    const NotchGeometry::DesktopCoordinates frames = DesktopScreens::coordinates();
    m_origin =
        DragOrigin{frames.fromDesktop(point), frames.fromDesktop(QRectF(m_panel.geometry()))};
    m_model.setDragging(true);
    emit started();
}

void PanelDocking::update(const QPointF& point)
{
    if (!m_origin)
        return;
    // The one conversion of the pointer into the model's y-up frame.
    const NotchGeometry::DesktopCoordinates frames = DesktopScreens::coordinates();
    const QPointF p = frames.fromDesktop(point);
    // Offsets count from the origin, not from the last event, so nothing accumulates: grabbed at x
    // 100 with the frame at 80, a pointer at 130 puts the frame at 110.
    const QRectF moved =
        m_origin->frame.translated(p.x() - m_origin->point.x(), p.y() - m_origin->point.y());
    m_panel.setPosition(DesktopScreens::desktopFrame(moved).topLeft());

    QScreen* under = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (frames.fromDesktop(QRectF(screen->geometry())).contains(p)) {
            under = screen;
            break;
        }
    }
    const std::optional<NotchGeometry::DockEdge> edge =
        under ? NotchGeometry::candidateEdge(p, frames.fromDesktop(QRectF(under->geometry())))
              : std::nullopt;
    // Leaving the edges, or the screens altogether, clears the candidate, so a release here keeps
    // the old dock.
    if (!edge) {
        m_candidate.reset();
        if (m_preview)
            m_preview->hide();
        return;
    }

    const NotchGeometry::NotchGeometry g = DesktopScreens::geometryOf(*under);
    const QRectF visible = g.visibleFrame();
    // Runs from 0 at the bottom to 1 at the top, y being up: with a visible frame from 40 and 1000
    // high, a pointer at 290 gives 0.25. A zero height or a pointer outside the visible frame is
    // brought into range below.
    double position = (p.y() - visible.top()) / visible.height();
    if (!std::isfinite(position) || position < 0)
        position = 0;
    position = std::min(position, 1.0);
    m_candidate = DockCandidate{under->name(), *edge, position, g};

    if (!m_preview)
        m_preview = std::make_unique<DockPreview>();
    const double neckWidth = g.hasNotch() ? g.cameraWidth() + 160 : 184;
    m_preview->setShape(*edge, neckWidth, g.topInset());
    // The preview takes the dock frame itself; its outline keeps its padding inside it.
    const QRectF target = g.dockFrame(*edge, m_model.panelSize(g, *edge), position);
    m_preview->setGeometry(DesktopScreens::desktopFrame(target));
    m_preview->show();
    m_preview->raise();
    emit previewRaised();
}

void PanelDocking::end(const QPointF& point)
{
    if (!m_origin)
        return;
    // The release point may differ from the last move, so the candidate is worked out once more.
    update(point);
    if (m_candidate) {
        // A copy, so the values hold even if m_candidate is reset while the setters run.
        const DockCandidate candidate = *m_candidate;
        m_model.setDockEdge(candidate.edge);
        m_model.setDockPosition(candidate.position);
        m_model.setGeometry(candidate.geometry);
        PanelSettings::setDockEdge(m_settings, candidate.edge);
        PanelSettings::setDockVerticalPosition(m_settings, candidate.position);
        if (candidate.screenName.isEmpty())
            m_settings.remove(DockPreference::screen);
        else
            m_settings.setString(DockPreference::screen, candidate.screenName);
    }
    drop();

    // An open panel keeps the largest frame, so its content can close inside it.
    const QSizeF size = NotchModel::isOpen(m_model.presentation())
                            ? m_model.geometry().panelSize(m_model.dockEdge())
                            : m_model.panelSize();
    // Reads the dock just stored in the model, so it must follow the setters. With reduced motion
    // the panel is placed at once, and settled comes before ended.
    glideTo(DesktopScreens::desktopFrame(m_model.panelFrame(size)));
    emit ended();
}

void PanelDocking::cancel()
{
    // The window stays where the drag left it: no glide starts and ended is not emitted.
    drop();
}

void PanelDocking::close()
{
    m_glideTick.cancel();
    m_origin.reset();
    m_candidate.reset();
    if (m_preview)
        m_preview->close();
}

void PanelDocking::drop()
{
    m_origin.reset();
    m_candidate.reset();
    m_model.setDragging(false);
    if (m_preview)
        m_preview->hide();
}

void PanelDocking::glideTo(const QRect& target)
{
    m_glideTick.cancel();
    m_glide.stop();
    if (m_model.reduceMotion() || m_panel.geometry() == target) {
        place(target);
        return;
    }
    m_glide.setDuration(int(glideDuration.count()));
    m_glide.setEasingCurve(QEasingCurve::InOutQuad);
    m_glide.setStartValue(m_panel.geometry());
    m_glide.setEndValue(target);
    // Driven by the clock rather than Qt's animation timer, one frame at a time.
    m_glide.setCurrentTime(0);
    m_glideStart = m_clock.elapsed();
    m_glideTick = m_clock.schedule(glideStep, [this] { glideTick(); });
}

void PanelDocking::glideTick()
{
    // Progress follows the time elapsed, not the ticks counted, so a late tick skips ahead and the
    // clamp ends the glide exactly on its target.
    const auto elapsed = std::min(m_clock.elapsed() - m_glideStart, glideDuration);
    m_glide.setCurrentTime(int(elapsed.count()));
    if (elapsed >= glideDuration) {
        setPanelGeometry(m_glide.endValue().toRect());
        emit settled();
        return;
    }
    setPanelGeometry(m_glide.currentValue().toRect());
    m_glideTick = m_clock.schedule(glideStep, [this] { glideTick(); });
}

void PanelDocking::place(const QRect& target)
{
    // Already in place, nothing moves and settled is not emitted.
    if (m_panel.geometry() == target)
        return;
    setPanelGeometry(target);
    emit settled();
}

void PanelDocking::setPanelGeometry(const QRect& frame)
{
    const QRect from = m_panel.geometry();
    // Listeners hear of the change on both sides of it; the drag itself moves the window directly
    // and emits neither signal.
    emit moving(from, frame);
    m_panel.setGeometry(frame);
    emit moved(from, frame);
}

} // namespace VorlaShell
