#include "SymbolImage.h"

#include "model/Assign.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

namespace VorlaShell {

namespace {

// Symbols are drawn in a 24 x 24 design box.
constexpr double designSide = 24;

void line(QPainterPath& path, QPointF from, QPointF to)
{
    path.moveTo(from);
    path.lineTo(to);
}

void circle(QPainterPath& path, QPointF centre, double radius)
{
    path.addEllipse(centre, radius, radius);
}

QPainterPath designPath(const QString& name)
{
    QPainterPath p;
    if (name == u"magnifyingglass") {
        circle(p, {10, 10}, 6.5);
        line(p, {14.8, 14.8}, {20.5, 20.5});
    } else if (name == u"globe") {
        circle(p, {12, 12}, 9);
        p.addEllipse(QPointF(12, 12), 4, 9);
        line(p, {3, 12}, {21, 12});
        line(p, {4.5, 7.5}, {19.5, 7.5});
        line(p, {4.5, 16.5}, {19.5, 16.5});
    } else if (name == u"arrow.up.left.and.arrow.down.right") {
        line(p, {4, 4}, {10, 10});
        line(p, {4, 4}, {4, 10});
        line(p, {4, 4}, {10, 4});
        line(p, {20, 20}, {14, 14});
        line(p, {20, 20}, {20, 14});
        line(p, {20, 20}, {14, 20});
    } else if (name == u"arrow.down.right.and.arrow.up.left") {
        line(p, {4, 4}, {10, 10});
        line(p, {10, 10}, {10, 4.5});
        line(p, {10, 10}, {4.5, 10});
        line(p, {20, 20}, {14, 14});
        line(p, {14, 14}, {14, 19.5});
        line(p, {14, 14}, {19.5, 14});
    } else if (name == u"slider.horizontal.3") {
        for (const auto& [y, knob] : {std::pair{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}) {
            line(p, {3, y}, {knob - 2.2, y});
            line(p, {knob + 2.2, y}, {21, y});
            circle(p, {knob, y}, 2.2);
        }
    } else if (name == u"info.circle") {
        circle(p, {12, 12}, 9);
        line(p, {12, 10.5}, {12, 17});
        circle(p, {12, 7.3}, 0.6);
    } else if (name == u"xmark") {
        line(p, {6, 6}, {18, 18});
        line(p, {18, 6}, {6, 18});
    } else if (name == u"arrow.left") {
        line(p, {20, 12}, {4, 12});
        line(p, {4, 12}, {10, 6});
        line(p, {4, 12}, {10, 18});
    }
    return p;
}

} // namespace

SymbolImage::SymbolImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(m_pointSize, m_pointSize);
    setAntialiasing(true);
}

void SymbolImage::setName(const QString& name)
{
    if (!assign(m_name, name))
        return;
    emit nameChanged();
    update();
}

void SymbolImage::setColor(const QColor& color)
{
    if (!assign(m_color, color))
        return;
    emit colorChanged();
    update();
}

void SymbolImage::setPointSize(double pointSize)
{
    if (!assign(m_pointSize, pointSize))
        return;
    setImplicitSize(pointSize, pointSize);
    emit pointSizeChanged();
    update();
}

QPainterPath SymbolImage::path(const QString& name, const QRectF& box)
{
    const double scale = std::min(box.width(), box.height()) / designSide;
    QTransform fit;
    fit.translate(box.center().x() - designSide * scale / 2,
                  box.center().y() - designSide * scale / 2);
    fit.scale(scale, scale);
    return fit.map(designPath(name));
}

void SymbolImage::paint(QPainter* painter)
{
    const QRectF r = boundingRect();
    const double side = std::min({m_pointSize, r.width(), r.height()});
    const QRectF box(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    QPen pen(m_color, std::max(1.0, side / designSide * 1.8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path(m_name, box));
}

} // namespace VorlaShell
