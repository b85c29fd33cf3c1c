#pragma once

#include "model/Onboarding.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWindow;

namespace VorlaCore {
class Clock;
class Settings;
} // namespace VorlaCore

namespace VorlaShell {

// The running onboarding tour as the panel model keeps it: its start and end, the window it
// shows in, the panel's events it takes while it runs, and whether the reply mark points at
// the panel. What the panel shows in answer it asks through `Panel`.
class TourProgress final : public QObject {
    Q_OBJECT

public:
    // The panel's events a running tour takes in place of the panel.
    enum class Event { ChatOpened, HoldStarted, HoldEnded, HoldCancelled, DragEnded };

    // What the tour asks of the panel; every callback is required.
    struct Panel {
        // Builds and brings up the tour's window; null for none.
        std::function<QWindow*(Onboarding& tour)> showWindow;
        // Lets a finished tour's window go; the tour it still draws goes with it.
        std::function<void(QWindow* window)> endWindow;
        // The tour is gone: the panel opens the chat.
        std::function<void()> finished;
    };

    // The clock and the settings must outlive this.
    TourProgress(VorlaCore::Clock& clock, VorlaCore::Settings& settings, Panel panel,
                 QObject* parent = nullptr);

    // The running tour, owned here; null when none runs.
    Onboarding* tour() const { return m_tour; }
    QWindow* window() const;
    // The reply mark points at the panel: a tour past its intro at step open, move or ready.
    bool highlight() const { return m_highlight; }

    // Starts a tour and shows its window; while one runs, does nothing.
    void start();
    // The open-chat trigger the desktop bound (empty: the usual one), which the tour names.
    void setOpenTrigger(const QString& trigger);
    // Whether the hold reaches Vorla from every app, which the talk step then need not qualify.
    void setHoldWorksEverywhere(bool everywhere);
    // The hold's trigger the desktop bound (empty: the usual chord), which the tour names.
    void setHoldTrigger(const QString& trigger);
    // While a tour runs it takes the event, and the caller does nothing else.
    bool takes(Event event);

signals:
    void tourChanged();
    void highlightChanged();

private:
    // The tour's `onFinish`: drops the tour and its window, then tells the panel.
    void finish();
    void updateHighlight();

    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    const Panel m_panel;
    QPointer<Onboarding> m_tour;
    QPointer<QWindow> m_window;
    bool m_highlight = false;
    QString m_openTrigger;
    bool m_holdWorksEverywhere = true;
    QString m_holdTrigger;
};

} // namespace VorlaShell
