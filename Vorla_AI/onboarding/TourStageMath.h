#pragma once

#include "model/Onboarding.h"

#include "time/Clock.h"

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace VorlaShell {

// The tour card's step illustrations as plain numbers: every value of a frame follows from the
// time t, the step, the completed step, the hold and, in the talk step, the live keys. The
// views only draw what these give.
namespace TourStageMath {

// The reference of t: 1 January 2001 00:00 UTC, in Unix seconds.
inline constexpr double referenceUnixSeconds = 978307200.0;
// Under reduce motion every loop shows this one still frame.
inline constexpr double stillTime = 1.6;
// At most 30 redraws a second.
inline constexpr VorlaCore::Clock::Duration redrawInterval{34};

// Seconds since the reference, kept in a double: t is near 7.6e8, far past a float's
// precision.
double time(const QDateTime& now, bool reduceMotion);
// How long until the next redraw: never while hidden or under reduce motion.
std::optional<VorlaCore::Clock::Duration> nextRedraw(bool shown, bool reduceMotion);

// The mini-screen: 320 × 200 points, origin at its top left, y down.
inline constexpr QSizeF miniScreenSize{320, 200};
enum class MiniMode { Open, Move, Sizes };

// What each step shows.
enum class Picture { MiniScreen, Talk, Keys };
struct StagePicture {
    Picture picture = Picture::MiniScreen;
    MiniMode mode = MiniMode::Open;
    // The check-mark badge.
    bool done = false;
};
StagePicture picture(Onboarding::Step step, std::optional<Onboarding::Step> succeeded);

double smoothstep(double e);
// The loop's local time: fmod(t, 4.5) for sizes, fmod(t, 3) otherwise.
double loopTime(double t, MiniMode mode);

struct OpenFrame {
    QPointF pointer;
    bool pressed = false;
    double pointerOpacity = 1;
    double markScale = 1;
    // The chat panel grows behind the pill: size and opacity g.
    QSizeF panel;
    double panelOpacity = 0;
};
OpenFrame openFrame(double t);

struct MoveFrame {
    QPointF pillCenter;
    QSizeF pill;
    double pillCornerRadius = 1;
    QPointF pointer;
    bool pressed = false;
    double pointerOpacity = 1;
};
MoveFrame moveFrame(double t, double width = miniScreenSize.width());

struct SizesFrame {
    int index = 0;
    QSizeF panel;
    double cornerRadius = 12;
    double topSpace = 0;
    bool pillShown = true;
};
SizesFrame sizesFrame(double t);

// The talk step's waveform: 28 bars, each 6 + 50 × level points high.
inline constexpr int barCount = 28;
std::array<double, barCount> barHeights(double t, bool holding);

// The ready step's keys go down together for 0.22 s in every 1.8 s.
bool readyBlink(double t, bool reduceMotion);

// The talk step's keycaps follow the member's fingers: Control, and Super (Qt's Meta).
struct TalkKeys {
    bool control = false;
    bool super = false;
};
TalkKeys talkKeys(Qt::KeyboardModifiers modifiers);

} // namespace TourStageMath

} // namespace VorlaShell
