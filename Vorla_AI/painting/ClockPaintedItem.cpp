#include "painting/ClockPaintedItem.h"

namespace VorlaShell {

ClockPaintedItem::ClockPaintedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_clock(&VorlaCore::Clock::system())
{
    setAntialiasing(true);
}

void ClockPaintedItem::setClock(VorlaCore::Clock& clock)
{
    m_redraw.cancel();
    m_clock = &clock;
    scheduleRedraw();
}

void ClockPaintedItem::scheduleRedraw()
{
    advance();
    // Restarted on every change: a new input may ask for a shorter interval than the pending one.
    const std::optional<VorlaCore::Clock::Duration> interval = redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    m_redraw = m_clock->schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
}

} // namespace VorlaShell
