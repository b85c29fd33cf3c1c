#include "app/TrayIcon.h"

#include "brand/VorlaMark.h"

#include <QPainter>
#include <QPixmap>

namespace VorlaShell {

QImage trayIconImage(int scale)
{
    QImage image(26 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    const VorlaMark mark{.size = 16, .color = Qt::black, .working = false, .spread = 0};
    mark.paint(painter, QRectF(0, 0, 26, 16), QDateTime::currentDateTimeUtc());
    return image;
}

QIcon markTrayIcon()
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        const QImage image = trayIconImage(scale);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    icon.setIsMask(true);
    return icon;
}

QIcon trayIcon(InstallKind install)
{
    if (install == InstallKind::DebianPackage)
        return QIcon::fromTheme(Installation::iconName, markTrayIcon());
    return markTrayIcon();
}

} // namespace VorlaShell
