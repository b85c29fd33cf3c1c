#include "brand/AppIcon.h"

#include "brand/VorlaMark.h"

#include "appearance/NotchPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace VorlaShell {

namespace AppIcon {

namespace {

// In units of the icon's side: the tile leaves a small margin, as icon themes expect, and the
// mark takes 70 % of the tile's width.
constexpr double margin = 1.0 / 16;
constexpr double cornerRadius = 0.2;
constexpr double markWidth = 0.7;

QRectF tile(double side)
{
    return QRectF(side * margin, side * margin, side * (1 - 2 * margin), side * (1 - 2 * margin));
}

VorlaMark mark(double side)
{
    // Working and still: the two brand colours without the sway.
    return VorlaMark{.size = tile(side).width() * markWidth / 1.6,
                     .working = true,
                     .spread = 0,
                     .reduceMotion = true};
}

QColor tileColor()
{
    return NotchPalette(false).ink();
}

QString number(double value)
{
    return QString::number(value, 'f', 3);
}

QString pathData(const QPainterPath& path)
{
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QString point = number(element.x) + u' ' + number(element.y);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            data += (data.isEmpty() ? QStringLiteral("M") : QStringLiteral("Z M")) + point;
            break;
        case QPainterPath::LineToElement:
            data += QStringLiteral(" L") + point;
            break;
        case QPainterPath::CurveToElement:
            data += QStringLiteral(" C") + point;
            break;
        case QPainterPath::CurveToDataElement:
            data += u' ' + point;
            break;
        }
    }
    return data.isEmpty() ? data : data + QStringLiteral(" Z");
}

} // namespace

QImage image(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    if (icon.isNull())
        return icon;
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileColor());
    const QRectF square = tile(size);
    painter.drawRoundedRect(square, square.width() * cornerRadius, square.width() * cornerRadius);
    const VorlaMark drawn = mark(size);
    drawn.paint(painter, square, QDateTime::currentDateTimeUtc());
    return icon;
}

QByteArray svg()
{
    // Drawn on a 128-unit square; the viewer scales it.
    constexpr double side = 128;
    const QRectF square = tile(side);
    const VorlaMark drawn = mark(side);
    const QSizeF frame = drawn.frameSize();
    const QRectF markFrame(square.center() - QPointF(frame.width() / 2, frame.height() / 2), frame);
    QString document =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                       "viewBox=\"0 0 128 128\">\n");
    document += QStringLiteral("  <rect x=\"%1\" y=\"%1\" width=\"%2\" height=\"%2\" rx=\"%3\" "
                               "fill=\"%4\"/>\n")
                    .arg(number(square.x()), number(square.width()),
                         number(square.width() * cornerRadius), tileColor().name(QColor::HexRgb));
    for (const bool top : {true, false}) {
        const QPainterPath strand = VorlaStrand{top, drawn.drift({})}.path(markFrame);
        document += QStringLiteral("  <path fill=\"%1\" fill-rule=\"nonzero\" d=\"%2\"/>\n")
                        .arg((top ? drawn.topColor() : drawn.bottomColor()).name(QColor::HexRgb),
                             pathData(strand));
    }
    document += QStringLiteral("</svg>\n");
    return document.toUtf8();
}

} // namespace AppIcon

} // namespace VorlaShell
