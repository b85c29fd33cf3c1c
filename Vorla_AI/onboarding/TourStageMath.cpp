#include "onboarding/TourStageMath.h"

#include <algorithm>
#include <cmath>

namespace VorlaShell::TourStageMath {

double time(const QDateTime& now, bool reduceMotion)
{
    if (reduceMotion)
        return stillTime;
    return static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0 - referenceUnixSeconds;
}

std::optional<VorlaCore::Clock::Duration> nextRedraw(bool shown, bool reduceMotion)
{
    if (!shown || reduceMotion)
        return std::nullopt;
    return redrawInterval;
}

StagePicture picture(Onboarding::Step step, std::optional<Onboarding::Step> succeeded)
{
    using Step = Onboarding::Step;
    switch (step) {
    case Step::Open:
        return {Picture::MiniScreen, MiniMode::Open, succeeded == Step::Open};
    case Step::Talk:
        return {Picture::Talk, MiniMode::Open, succeeded == Step::Talk};
    case Step::Move:
        return {Picture::MiniScreen, MiniMode::Move, succeeded == Step::Move};
    case Step::Sizes:
        return {Picture::MiniScreen, MiniMode::Sizes, false};
    case Step::Ready:
        break;
    }
    return {Picture::Keys, MiniMode::Open, false};
}

double smoothstep(double e)
{
    return e * e * (3 - 2 * e);
}

double loopTime(double t, MiniMode mode)
{
    const double period = mode == MiniMode::Sizes ? 4.5 : 3.0;
    double p = std::fmod(t, period);
    // A time before the reference still loops forwards.
    if (p < 0)
        p += period;
    return p;
}

OpenFrame openFrame(double t)
{
    const double p = loopTime(t, MiniMode::Open);
    const double s = smoothstep(std::min(p / 1.1, 1.0));
    const double g = p <= 1.15 ? 0.0 : std::min((p - 1.15) / 0.35, 1.0);
    return {
        .pointer = {240 - 90 * s, 150 - 140 * s},
        .pressed = p > 1.05 && p < 1.2,
        .pointerOpacity = p < 2.4 ? 1.0 : 0.0,
        .markScale = p > 1.0 && p < 1.3 ? 1.35 : 1.0,
        .panel = {76 + 104 * g, 16 + 110 * g},
        .panelOpacity = g,
    };
}

MoveFrame moveFrame(double t, double width)
{
    const double p = loopTime(t, MiniMode::Move);
    double s = 0;
    if (p <= 2.4)
        s = smoothstep(std::clamp((p - 0.4) / 1.2, 0.0, 1.0));
    const QPointF centre(160 + s * (width - 168), 8 + 92 * s);
    return {
        .pillCenter = centre,
        .pill = {76 - 60 * s, 16 + 44 * s},
        .pillCornerRadius = 8 * s + 1,
        .pointer = centre + QPointF(6, 10),
        .pressed = p > 0.4 && p < 1.6,
        .pointerOpacity = p <= 2.4 ? 1.0 : 0.0,
    };
}

SizesFrame sizesFrame(double t)
{
    const double p = loopTime(t, MiniMode::Sizes);
    const int index = std::min(static_cast<int>(std::floor(p / 1.5)), 2);
    switch (index) {
    case 0:
        return {0, {92, 92}, 12, 0, true};
    case 1:
        return {1, {170, 126}, 12, 0, true};
    default:
        break;
    }
    return {2, {300, 150}, 10, 10, false};
}

std::array<double, barCount> barHeights(double t, bool holding)
{
    std::array<double, barCount> heights{};
    for (int n = 0; n < barCount; ++n) {
        const double x = 0.55 * n;
        double level = 0;
        if (holding) {
            const double c = std::sin(11 * t + x);
            const double d = std::sin(1.7 * x + 4.7 * t);
            level = std::max((0.45 * d + 0.55) * ((c + 1) * 0.5), 0.12);
        } else {
            const double a = std::sin(3 * t + x);
            const double b = std::sin(0.4 * x + 1.3 * t);
            level = (b + 1.2) * ((a + 1) * 0.42 * 0.5) / 2.2 + 0.14;
        }
        heights[static_cast<std::size_t>(n)] = 6 + 50 * level;
    }
    return heights;
}

bool readyBlink(double t, bool reduceMotion)
{
    if (reduceMotion)
        return false;
    return std::fmod(t, 1.8) < 0.22;
}

TalkKeys talkKeys(Qt::KeyboardModifiers modifiers)
{
    return {modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::MetaModifier)};
}

} // namespace VorlaShell::TourStageMath
