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
    advance();
    scheduleRedraw();
}

void ClockPaintedItem::inputChanged()
{
    advance();
    // A redraw of the item's own that comes soon enough shows the change: drawing it at once as
    // well would draw more often than the item's rate (a level meter that hears twenty levels a
    // second and redraws 24 times a second would draw 44 pictures).
    const std::optional<VorlaCore::Clock::Duration> interval = redrawInterval();
    if (interval && m_redraw.isPending() && m_redrawDue <= m_clock->elapsed() + *interval)
        return;
    update();
    scheduleRedraw();
}

void ClockPaintedItem::redraw()
{
    update();
    advance();
    scheduleRedraw();
}

void ClockPaintedItem::scheduleRedraw()
{
    const std::optional<VorlaCore::Clock::Duration> interval = redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    m_redrawDue = m_clock->elapsed() + *interval;
    m_redraw = m_clock->schedule(*interval, [this] { redraw(); });
}

} // namespace VorlaShell
