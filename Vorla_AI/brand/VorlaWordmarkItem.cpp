#include "VorlaWordmarkItem.h"

#include "VorlaWordmark.h"

#include "appearance/NotchPalette.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace VorlaShell {

VorlaWordmarkItem::VorlaWordmarkItem(QQuickItem* parent)
    : ClockPaintedItem(parent), m_color(NotchPalette().ink())
{
    updateImplicitSize();
}

void VorlaWordmarkItem::updateImplicitSize()
{
    const QSizeF frame = VorlaWordmark{m_width}.frameSize();
    setImplicitSize(frame.width(), frame.height());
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
