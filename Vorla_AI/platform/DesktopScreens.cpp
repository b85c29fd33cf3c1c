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
    // The panel keeps clear of the desktop's own panels (a top bar and its clock, a dock): the
    // screen's work area stands for the whole screen.
    const QRect area =
        screen.availableGeometry().isEmpty() ? screen.geometry() : screen.availableGeometry();
    const QRectF frame = frames.fromDesktop(QRectF(area));
    return NotchGeometry::NotchGeometry(frame, frame, 0, std::nullopt, std::nullopt);
}

QRect desktopFrame(const QRectF& frame)
{
    return coordinates().toDesktop(frame).toAlignedRect();
}

} // namespace VorlaShell::DesktopScreens
