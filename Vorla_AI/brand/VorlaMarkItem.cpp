#include "VorlaMarkItem.h"

#include <QPainter>

namespace VorlaShell {

VorlaMarkItem::VorlaMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    const QSizeF frame = m_mark.frameSize();
    setImplicitSize(frame.width(), frame.height());
}

template <typename T>
void VorlaMarkItem::set(T VorlaMark::*member, const T& value)
{
    if (m_mark.*member == value)
        return;
    m_mark.*member = value;
    const QSizeF frame = m_mark.frameSize();
    setImplicitSize(frame.width(), frame.height());
    emit markChanged();
    update();
    scheduleRedraw();
}

void VorlaMarkItem::setSize(double size)
{
    set(&VorlaMark::size, size);
}

void VorlaMarkItem::setColor(const QColor& color)
{
    set(&VorlaMark::color, color);
}

void VorlaMarkItem::setWorking(bool working)
{
    set(&VorlaMark::working, working);
}

void VorlaMarkItem::setSpread(double spread)
{
    set(&VorlaMark::spread, spread);
}

void VorlaMarkItem::setReduceMotion(bool reduceMotion)
{
    set(&VorlaMark::reduceMotion, reduceMotion);
}

void VorlaMarkItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    m_mark.paint(*painter, QRectF(QPointF(), QSizeF(width(), height())),
                 VorlaCore::Clock::system().now());
}

void VorlaMarkItem::scheduleRedraw()
{
    const auto interval = m_mark.redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    if (m_redraw.isPending())
        return;
    m_redraw = VorlaCore::Clock::system().schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
}

} // namespace VorlaShell
