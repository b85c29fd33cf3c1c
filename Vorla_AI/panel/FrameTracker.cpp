#include "panel/FrameTracker.h"

#include <QQuickWindow>

namespace VorlaShell {

FrameTracker::FrameTracker(QQuickWindow& window)
{
    connect(&window, &QQuickWindow::afterAnimating, this, [this] {
        m_latest = ++m_prepared;
        emit framePrepared(m_prepared);
    });
    connect(
        &window, &QQuickWindow::beforeSynchronizing, this, [this] { m_drawing = m_latest.load(); },
        Qt::DirectConnection);
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
            const quint64 frame = m_drawing;
            QMetaObject::invokeMethod(
                this, [this, frame] { show(frame); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void FrameTracker::show(quint64 frame)
{
    if (frame <= m_shown)
        return;
    m_shown = frame;
    emit frameShown(frame);
}

} // namespace VorlaShell
