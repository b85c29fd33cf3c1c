#include "platform/DesktopScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace VorlaShell::DesktopScreens {

NotchGeometry::DesktopCoordinates coordinates()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return NotchGeometry::DesktopCoordinates(primary ? QRectF(primary->geometry()) : QRectF());
}

NotchGeometry::NotchGeometry geometryOf(const QScreen& screen)
{
    const NotchGeometry::DesktopCoordinates frames = coordinates();
    return NotchGeometry::NotchGeometry(frames.fromDesktop(QRectF(screen.geometry())),
                                        frames.fromDesktop(QRectF(screen.availableGeometry())), 0,
                                        std::nullopt, std::nullopt);
}

QRect desktopFrame(const QRectF& frame)
{
    return coordinates().toDesktop(frame).toAlignedRect();
}

} // namespace VorlaShell::DesktopScreens
