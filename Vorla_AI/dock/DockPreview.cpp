#include "dock/DockPreview.h"

#include <QPainter>
#include <QPen>
#include <QRegion>

namespace VorlaShell {

DockPreview::DockPreview()
{
    // Input-transparent from the start: the flag is never flipped on the shown window.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint |
             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    setTitle(previewTitle);
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
}

void DockPreview::setShape(NotchGeometry::DockEdge edge, double neckWidth, double neckHeight)
{
    if (m_hasShape && m_shape.dock == edge)
        return;
    m_shape = NotchSilhouette{edge, neckWidth, neckHeight};
    m_hasShape = true;
    ++m_pictureBuilds;
    updateMask();
    update();
}

QPainterPath DockPreview::outline() const
{
    const QSizeF inner(qMax(0.0, width() - 2 * padding), qMax(0.0, height() - 2 * padding));
    return m_shape.path(inner).translated(padding, padding);
}

void DockPreview::updateMask()
{
    // Without a compositor clear pixels show black: the window keeps only its outline, grown
    // by the stroke.
    if (!m_hasShape || width() <= 0 || height() <= 0)
        return;
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    const QPainterPath shape = outline().united(stroker.createStroke(outline()));
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void DockPreview::resizeEvent(QResizeEvent* event)
{
    QRasterWindow::resizeEvent(event);
    updateMask();
}

void DockPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
    if (!m_hasShape)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    QColor fill = accent();
    fill.setAlphaF(0.16f);
    painter.fillPath(path, fill);
    QPen pen(accent(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

} // namespace VorlaShell
