#pragma once

#include <QImage>

namespace VorlaShell {

// Three passes of a box blur stand for a Gaussian (within a few per cent), run in place on a
// premultiplied ARGB32 image; zero outside it.
inline constexpr int boxBlurPasses = 3;
void boxBlur(QImage& image, int radius);

} // namespace VorlaShell
