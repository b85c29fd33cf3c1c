#include "panel/PanelMask.h"

#include "panel/FrameTracker.h"

#include <QPolygon>
#include <QWindow>

namespace VorlaShell {

namespace {

QRegion regionOf(const QPainterPath& outline)
{
    return QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace

PanelMask::PanelMask(QWindow& window, FrameTracker& frames, Outline outline)
    : m_window(window), m_outline(std::move(outline))
{
    m_lastOutline = m_outline();
    m_shown = regionOf(m_lastOutline);
    apply();
    connect(&frames, &FrameTracker::framePrepared, this, &PanelMask::framePrepared);
    connect(&frames, &FrameTracker::frameShown, this, &PanelMask::frameShown);
}

void PanelMask::windowMoving(const QRect& from, const QRect& to)
{
    if (from.size() == to.size())
        return;
    // Pixels outside the mask are not the window's. Were the picture outside the mask for the
    // moment between the step and the next mask, the server would paint the desktop over it,
    // and the desktop would show there until the next frame, late on a busy machine. The other
    // copy of the outline covers nothing drawn, for that moment only.
    setMask(m_applied.united(m_applied.translated(from.topLeft() - to.topLeft())));
}

void PanelMask::windowMoved(const QRect& from, const QRect& to)
{
    if (from.size() == to.size())
        return;
    const QPoint shift = from.topLeft() - to.topLeft();
    m_shown.translate(shift);
    for (auto& [frame, region] : m_coming)
        region.translate(shift);
    apply();
}

void PanelMask::framePrepared(quint64 frame)
{
    // Most frames (a spinner, the level meter) leave the outline as it was.
    QPainterPath outline = m_outline();
    if (outline == m_lastOutline)
        return;
    m_lastOutline = std::move(outline);
    m_coming.emplace_back(frame, regionOf(m_lastOutline));
    apply();
}

void PanelMask::frameShown(quint64 frame)
{
    while (!m_coming.empty() && m_coming.front().first <= frame) {
        m_shown = m_coming.front().second;
        m_coming.pop_front();
    }
    apply();
}

void PanelMask::apply()
{
    QRegion kept = m_shown;
    for (const auto& [frame, region] : m_coming)
        kept |= region;
    if (kept != m_applied)
        setMask(kept);
}

void PanelMask::setMask(const QRegion& region)
{
    m_applied = region;
    // An empty mask would show the whole window: keep a pixel outside it instead.
    m_window.setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

} // namespace VorlaShell
