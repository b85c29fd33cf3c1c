#include "ReplyMark.h"

#include "appearance/Color.h"

#include <cmath>

namespace VorlaShell {

namespace {

constexpr double shakeEnd = 0.65;

bool inLabelWindow(double e)
{
    return (e >= shakeEnd && e < 2.1) || (e >= 3 && e < 4.5);
}

} // namespace

std::optional<VorlaCore::Clock::Duration> ReplyMark::redrawInterval() const
{
    if (!replyCueStarted && !tourHighlight)
        return std::nullopt;
    return reduceMotion ? VorlaCore::Clock::Duration(1000) : VorlaCore::Clock::Duration(34);
}

QString ReplyMark::label() const
{
    if (unreadMessages >= 1)
        return QString::number(unreadMessages) + QStringLiteral(" msg");
    if (pendingUpdate)
        return QStringLiteral("Update");
    return {};
}

ReplyMark::Frame ReplyMark::frame(const QDateTime& now) const
{
    Frame frame;
    if (replyCueStarted)
        frame.elapsed = double(replyCueStarted->msecsTo(now)) / 1000;
    const double e = frame.elapsed;

    frame.label = label();
    frame.showsLabel = !frame.label.isEmpty() && inLabelWindow(e);
    if (!reduceMotion && e < shakeEnd)
        frame.wiggle = (1 - e / shakeEnd) * 12 * std::sin(48 * e);
    frame.mark = VorlaMark{.size = hovered ? 19.0 : 17.0,
                           .color = Color::hex(tourHighlight ? 0xF4A98A : labelInk),
                           .working = working,
                           .spread = 0,
                           .reduceMotion = reduceMotion};
    if (!reduceMotion && tourHighlight)
        frame.pulse = 1 + 0.08 * (std::sin(5 * referenceSeconds(now)) + 1);
    return frame;
}

} // namespace VorlaShell
