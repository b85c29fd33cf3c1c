#include "model/NotchModel.h"

#include "model/Assign.h"

#include <QWindow>

#include <utility>

namespace VorlaShell {

QWindow* NotchModel::onboardingWindow() const
{
    return m_onboardingWindow;
}

void NotchModel::startOnboarding()
{
    // One tour at a time: a second start keeps the first tour and its window.
    if (m_onboarding)
        return;
    auto* tour = new Onboarding(m_clock, m_settings, this);
    tour->setOpenTrigger(m_openTrigger);
    tour->setOnFinish([model = QPointer(this)] {
        if (model)
            model->finishOnboarding();
    });
    connect(tour, &Onboarding::introDoneChanged, this, &NotchModel::updateTourHighlight);
    connect(tour, &Onboarding::stepChanged, this, &NotchModel::updateTourHighlight);
    m_onboarding = tour;
    emit onboardingChanged();
    updateTourHighlight();

    if (m_panelRequests)
        m_onboardingWindow = m_panelRequests->showOnboardingWindow(*this, *tour);
}

void NotchModel::setOpenTrigger(const QString& trigger)
{
    if (!assign(m_openTrigger, trigger))
        return;
    if (m_onboarding)
        m_onboarding->setOpenTrigger(trigger);
    emit openTriggerChanged();
}

void NotchModel::finishOnboarding()
{
    Onboarding* tour = std::exchange(m_onboarding, nullptr);
    const QPointer<QWindow> window = std::exchange(m_onboardingWindow, nullptr);
    if (tour) {
        tour->disconnect(this);
        // The fading window still draws the tour: it goes with the window.
        if (window)
            tour->setParent(window);
        else
            tour->deleteLater();
    }
    emit onboardingChanged();
    updateTourHighlight();

    if (window) {
        if (m_panelRequests) {
            m_panelRequests->fadeOnboardingWindow(window);
        } else {
            window->hide();
            window->deleteLater();
        }
    }
    // The tour is gone, so this opens the chat, where a signed-out member meets sign-in.
    openChat();
}

bool NotchModel::tourTakes(TourEvent event)
{
    if (!m_onboarding)
        return false;
    switch (event) {
    case TourEvent::ChatOpened:
        m_onboarding->chatOpened();
        break;
    case TourEvent::HoldStarted:
        // A practice hold: nothing is recorded.
        m_onboarding->setHolding(true);
        break;
    case TourEvent::HoldEnded:
        m_onboarding->talkEnded();
        break;
    case TourEvent::HoldCancelled:
        m_onboarding->setHolding(false);
        break;
    case TourEvent::DragEnded:
        // The end of a panel drag completes the move step; the tour ignores it at other steps.
        m_onboarding->succeed(Onboarding::Step::Move);
        break;
    }
    return true;
}

void NotchModel::updateTourHighlight()
{
    bool highlight = false;
    if (m_onboarding && m_onboarding->introDone()) {
        const Onboarding::Step step = m_onboarding->step();
        highlight = step == Onboarding::Step::Open || step == Onboarding::Step::Move ||
                    step == Onboarding::Step::Ready;
    }
    if (!assign(m_tourHighlight, highlight))
        return;
    emit tourHighlightChanged();
}

} // namespace VorlaShell
