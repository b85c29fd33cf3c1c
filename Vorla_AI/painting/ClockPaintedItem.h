#pragma once

#include "time/Clock.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <type_traits>

namespace VorlaShell {

// A painted item whose picture follows from its inputs and the time. While redrawInterval()
// asks for it, it repaints itself on the system clock, and a new input shows at its next
// redraw, unless that comes later than the interval the new input asks for; otherwise a new
// input repaints it at once. An item at rest runs no timer.
class ClockPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    // Known to QML for its subclasses' sake, which name it with its namespace: the QML tools
    // read a base class's name as it is written.
    QML_ANONYMOUS

public:
    // While a change eases in, the item redraws at about the display's rate.
    static constexpr VorlaCore::Clock::Duration easeFrame{16};

    explicit ClockPaintedItem(QQuickItem* parent = nullptr);

    // The clock the item draws and redraws by: the system's, unless a test gives its own,
    // which must outlive the item.
    void setClock(VorlaCore::Clock& clock);

protected:
    VorlaCore::Clock& clock() const { return *m_clock; }

    // Stores a new `value` in `field`, then refits, tells `changed`'s listeners and repaints
    // (see above); an equal value does nothing.
    template <typename Item, typename T>
    void setAndUpdate(T& field, const std::type_identity_t<T>& value, void (Item::*changed)())
    {
        if (field == value)
            return;
        field = value;
        updateImplicitSize();
        emit(static_cast<Item*>(this)->*changed)();
        inputChanged();
    }

    // How often the item repaints by itself as things stand; never unless overridden.
    virtual std::optional<VorlaCore::Clock::Duration> redrawInterval() const { return {}; }
    // For items whose implicit size follows their inputs: called before listeners hear of one.
    virtual void updateImplicitSize() {}
    // Brings state that follows the time (an ease that starts when the picture changes) up to
    // the clock: after each new input and before each redraw, on the item's own thread.
    virtual void advance() {}

private:
    void inputChanged();
    void redraw();
    // Restarts the redraw clock for the interval asked for now, if any.
    void scheduleRedraw();

    VorlaCore::Clock* m_clock;
    VorlaCore::TimerHandle m_redraw;
    // When the pending redraw comes, on the clock's elapsed() time.
    VorlaCore::Clock::Duration m_redrawDue{0};
};

} // namespace VorlaShell
