#include "DockDragView.h"

#include "model/Assign.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

namespace VorlaShell {

DockDragView::DockDragView(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::OpenHandCursor);
}

DockDragView::~DockDragView()
{
    // An item destroyed mid-drag must not leave the closed hand on the whole application.
    popCursor();
}

void DockDragView::setDocking(DockDragTarget* docking)
{
    if (!assign(m_docking, docking))
        return;
    emit dockingChanged();
}

void DockDragView::mousePressEvent(QMouseEvent* event)
{
    m_start = event->globalPosition();
    m_last = *m_start;
    setDragging(false);
    // The panel moves under the pointer: keep the grab even when a parent wants to steal it.
    setKeepMouseGrab(true);
    event->accept();
}

void DockDragView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_start)
        return;
    const QPointF location = event->globalPosition();
    m_last = location;
    if (!m_dragging) {
        const QPointF delta = location - *m_start;
        if (std::hypot(delta.x(), delta.y()) < dragThreshold)
            return;
        setDragging(true);
        if (m_docking)
            m_docking->begin(*m_start);
        pushCursor();
    }
    // The first move follows the begin at once, so the panel catches up in one step.
    if (m_docking)
        m_docking->update(location);
}

void DockDragView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_start)
        return;
    const bool wasDragging = m_dragging;
    reset();
    if (wasDragging) {
        if (m_docking)
            m_docking->end(event->globalPosition());
        popCursor();
    } else {
        emit clicked();
    }
}

void DockDragView::mouseUngrabEvent()
{
    // Another item or a window took the pointer: end the drag where the pointer was last
    // seen, so the panel docks or glides back instead of staying half-dragged.
    const bool wasDragging = m_dragging;
    const QPointF last = m_last;
    reset();
    if (wasDragging && m_docking)
        m_docking->end(last);
    popCursor();
}

void DockDragView::setDragging(bool dragging)
{
    if (!assign(m_dragging, dragging))
        return;
    emit draggingChanged();
}

void DockDragView::pushCursor()
{
    if (m_cursorPushed)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::ClosedHandCursor));
    m_cursorPushed = true;
}

void DockDragView::popCursor()
{
    if (!m_cursorPushed)
        return;
    m_cursorPushed = false;
    QGuiApplication::restoreOverrideCursor();
}

void DockDragView::reset()
{
    m_start.reset();
    setDragging(false);
    setKeepMouseGrab(false);
}

} // namespace VorlaShell
