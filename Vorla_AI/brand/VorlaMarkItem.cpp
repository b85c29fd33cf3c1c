#include "VorlaMarkItem.h"

#include "VorlaMark.h"
#include "VorlaWordmark.h"

#include "appearance/NotchPalette.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace VorlaShell {

VorlaMarkItem::VorlaMarkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_color(NotchPalette().ink())
{
    const QSizeF frame = VorlaMark{.size = m_size}.frameSize();
    setImplicitSize(frame.width(), frame.height());
    setAntialiasing(true);
}

void VorlaMarkItem::setMarkSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    const QSizeF frame = VorlaMark{.size = m_size}.frameSize();
    setImplicitSize(frame.width(), frame.height());
    emit markSizeChanged();
    update();
}

void VorlaMarkItem::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void VorlaMarkItem::setSpread(double spread)
{
    if (m_spread == spread)
        return;
    m_spread = spread;
    emit spreadChanged();
    update();
}

void VorlaMarkItem::paint(QPainter* painter)
{
    // At rest the mark does not depend on the time.
    VorlaMark{.size = m_size, .color = m_color, .working = false, .spread = m_spread}.paint(
        *painter, boundingRect(), QDateTime());
}

VorlaWordmarkItem::VorlaWordmarkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_color(NotchPalette().ink())
{
    const QSizeF frame = VorlaWordmark{m_width}.frameSize();
    setImplicitSize(frame.width(), frame.height());
    setAntialiasing(true);
}

void VorlaWordmarkItem::setMarkWidth(double width)
{
    if (m_width == width)
        return;
    m_width = width;
    const QSizeF frame = VorlaWordmark{m_width}.frameSize();
    setImplicitSize(frame.width(), frame.height());
    emit markWidthChanged();
    update();
}

void VorlaWordmarkItem::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void VorlaWordmarkItem::paint(QPainter* painter)
{
    const VorlaWordmark wordmark{m_width};
    const QSizeF frame = wordmark.frameSize();
    const QPointF origin = boundingRect().center() - QPointF(frame.width() / 2, frame.height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    const QImage image(imagePath.toString());
    if (!image.isNull()) {
        painter->drawImage(wordmark.imageRect(QSizeF(image.size())).translated(origin), image);
        return;
    }
    QFont font(QStringLiteral("Figtree"));
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(qRound(frame.height() * 0.8));
    painter->setFont(font);
    painter->setPen(m_color);
    painter->drawText(QRectF(origin, frame), Qt::AlignCenter, VorlaWordmark::accessibilityLabel());
}

} // namespace VorlaShell
