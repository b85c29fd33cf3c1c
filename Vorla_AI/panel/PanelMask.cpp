#include "panel/PanelMask.h"

#include <QPolygon>
#include <QQuickWindow>

namespace VorlaShell {

namespace {

QRegion regionOf(const QPainterPath& outline)
{
    return QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace

PanelMask::PanelMask(QQuickWindow& window, Outline outline)
    : m_window(window), m_outline(std::move(outline))
{
    m_lastOutline = m_outline();
    m_shown = regionOf(m_lastOutline);
    apply();
    // The GUI thread has advanced the animations for the next frame: its outline is known.
    connect(&window, &QQuickWindow::afterAnimating, this, &PanelMask::frameAnimated);
    // On the render thread, while the GUI thread waits: which outline this frame draws.
    connect(
        &window, &QQuickWindow::beforeSynchronizing, this, [this] { m_drawing = m_latest.load(); },
        Qt::DirectConnection);
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
            const quint64 frame = m_drawing;
            QMetaObject::invokeMethod(
                this, [this, frame] { frameShown(frame); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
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

void PanelMask::frameAnimated()
{
    // Most frames (a spinner, the level meter) leave the outline as it was.
    QPainterPath outline = m_outline();
    if (outline == m_lastOutline)
        return;
    m_lastOutline = std::move(outline);
    const QRegion next = regionOf(m_lastOutline);
    const QRegion& last = m_coming.empty() ? m_shown : m_coming.back().second;
    if (next == last)
        return;
    m_coming.emplace_back(++m_frames, next);
    m_latest = m_frames;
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
        kept &= region;
    if (kept == m_applied)
        return;
    m_applied = kept;
    // An empty mask would show the whole window: keep a pixel outside it instead.
    m_window.setMask(kept.isEmpty() ? QRegion(-1, -1, 1, 1) : kept);
}

} // namespace VorlaShell
