#include "appearance/BoxBlur.h"

#include <algorithm>
#include <array>
#include <vector>

namespace VorlaShell {

namespace {

// One box pass over a line of premultiplied ARGB pixels, zero outside the line.
void boxLine(const quint32* in, quint32* out, int length, int stride, int radius)
{
    const int window = 2 * radius + 1;
    std::array<int, 4> sum{};
    auto add = [&](quint32 p, int sign) {
        sum[0] += sign * int(p >> 24);
        sum[1] += sign * int((p >> 16) & 0xFF);
        sum[2] += sign * int((p >> 8) & 0xFF);
        sum[3] += sign * int(p & 0xFF);
    };
    for (int i = 0; i < std::min(radius, length); ++i)
        add(in[i * stride], 1);
    for (int i = 0; i < length; ++i) {
        const int entering = i + radius;
        const int leaving = i - radius - 1;
        if (entering < length)
            add(in[entering * stride], 1);
        if (leaving >= 0)
            add(in[leaving * stride], -1);
        out[i * stride] = quint32(sum[0] / window) << 24 | quint32(sum[1] / window) << 16 |
                          quint32(sum[2] / window) << 8 | quint32(sum[3] / window);
    }
}

} // namespace

void boxBlur(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    std::vector<quint32> scratch(size_t(stride) * size_t(h));
    auto* pixels = reinterpret_cast<quint32*>(image.bits());
    for (int pass = 0; pass < boxBlurPasses; ++pass) {
        for (int y = 0; y < h; ++y)
            boxLine(pixels + y * stride, scratch.data() + y * stride, w, 1, radius);
        for (int x = 0; x < w; ++x)
            boxLine(scratch.data() + x, pixels + x, h, stride, radius);
    }
}

} // namespace VorlaShell
