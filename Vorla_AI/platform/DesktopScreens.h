#pragma once

#include "DesktopCoordinates.h"
#include "NotchGeometry.h"

#include <QRect>
#include <QRectF>

class QScreen;

namespace VorlaShell::DesktopScreens {

// The application's screens in the model's y-up frames, whose origin is the primary screen:
// the one conversion every window placement goes through.

// Between Qt's desktop coordinates and the model's frames.
NotchGeometry::DesktopCoordinates coordinates();
// The panel's geometry on `screen`: its work area, which the panel takes for the screen, so that
// it rests below a top bar and beside a dock. Linux screens have no notch.
NotchGeometry::NotchGeometry geometryOf(const QScreen& screen);
// A frame of the model in Qt's desktop coordinates, on whole pixels.
QRect desktopFrame(const QRectF& frame);

} // namespace VorlaShell::DesktopScreens
