#include "painting/ClockPaintedItem.h"

namespace VorlaShell {

ClockPaintedItem::ClockPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ClockPaintedItem::scheduleRedraw()
{
    // Restarted on every change: a new input may ask for a shorter interval than the pending one.
    const std::optional<VorlaCore::Clock::Duration> interval = redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    m_redraw = VorlaCore::Clock::system().schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
}

} // namespace VorlaShell
