#include "model/TourProgress.h"

#include "model/Assign.h"

#include <QWindow>

#include <utility>

namespace VorlaShell {

TourProgress::TourProgress(VorlaCore::Clock& clock, VorlaCore::Settings& settings, Panel panel,
                           QObject* parent)
    : QObject(parent), m_clock(clock), m_settings(settings), m_panel(std::move(panel))
{
    Q_ASSERT(m_panel.showWindow && m_panel.endWindow && m_panel.finished);
}

QWindow* TourProgress::window() const
{
    return m_window;
}

void TourProgress::start()
{
    // One tour at a time: a second start keeps the first tour and its window.
    if (m_tour)
        return;
    auto* tour = new Onboarding(m_clock, m_settings, this);
    tour->setOpenTrigger(m_openTrigger);
    tour->setHoldWorksEverywhere(m_holdWorksEverywhere);
    tour->setHoldTrigger(m_holdTrigger);
    tour->setOnFinish([self = QPointer(this)] {
        if (self)
            self->finish();
    });
    connect(tour, &Onboarding::introDoneChanged, this, &TourProgress::updateHighlight);
    connect(tour, &Onboarding::stepChanged, this, &TourProgress::updateHighlight);
    m_tour = tour;
    emit tourChanged();
    updateHighlight();

    m_window = m_panel.showWindow(*tour);
}

void TourProgress::setOpenTrigger(const QString& trigger)
{
    m_openTrigger = trigger;
    if (m_tour)
        m_tour->setOpenTrigger(trigger);
}

void TourProgress::setHoldWorksEverywhere(bool everywhere)
{
    m_holdWorksEverywhere = everywhere;
    if (m_tour)
        m_tour->setHoldWorksEverywhere(everywhere);
}

void TourProgress::setHoldTrigger(const QString& trigger)
{
    m_holdTrigger = trigger;
    if (m_tour)
        m_tour->setHoldTrigger(trigger);
}

void TourProgress::finish()
{
    Onboarding* tour = std::exchange(m_tour, nullptr);
    const QPointer<QWindow> window = std::exchange(m_window, nullptr);
    if (tour) {
        tour->disconnect(this);
        // The fading window still draws the tour: it goes with the window.
        if (window)
            tour->setParent(window);
        else
            tour->deleteLater();
    }
    emit tourChanged();
    updateHighlight();

    if (window)
        m_panel.endWindow(window);
    m_panel.finished();
}

bool TourProgress::takes(Event event)
{
    if (!m_tour)
        return false;
    switch (event) {
    case Event::ChatOpened:
        m_tour->chatOpened();
        break;
    case Event::HoldStarted:
        // A practice hold: nothing is recorded.
        m_tour->setHolding(true);
        break;
    case Event::HoldEnded:
        m_tour->talkEnded();
        break;
    case Event::HoldCancelled:
        m_tour->setHolding(false);
        break;
    case Event::DragEnded:
        // The end of a panel drag completes the move step; the tour ignores it at other steps.
        m_tour->succeed(Onboarding::Step::Move);
        break;
    }
    return true;
}

void TourProgress::updateHighlight()
{
    bool highlight = false;
    if (m_tour && m_tour->introDone()) {
        const Onboarding::Step step = m_tour->step();
        highlight = step == Onboarding::Step::Open || step == Onboarding::Step::Move ||
                    step == Onboarding::Step::Ready;
    }
    if (!assign(m_highlight, highlight))
        return;
    emit highlightChanged();
}

} // namespace VorlaShell
