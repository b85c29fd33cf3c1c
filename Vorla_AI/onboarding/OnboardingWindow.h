#pragma once

#include "onboarding/TourPlacement.h"

#include "time/Clock.h"

#include <QPointer>
#include <QQuickView>

namespace VorlaShell {

class NotchModel;
class Onboarding;

// The frameless, transparent window the whole tour is drawn in. It covers the screen that holds
// the resting panel and hosts OnboardingCanvas over the drifting backdrop. Where a window manager
// runs it is one of its windows, the only kind it gives the keyboard to; otherwise it bypasses
// it. The panel stays above it, so the flying mark lands on the real pill.
class OnboardingWindow final : public QQuickView {
    Q_OBJECT
public:
    static constexpr VorlaCore::Clock::Duration fadeDuration{350};
    // About sixty steps a second while the window fades.
    static constexpr VorlaCore::Clock::Duration fadeFrame{16};

    struct Options {
        // The resting panel, raised above the tour whenever the tour window is exposed.
        QPointer<QWindow> panel;
        // Without a compositor a transparent window is black: the backdrop then shows from the
        // start and the window goes without a fade.
        bool compositing = true;
        bool reduceMotion = false;
        // A window of the window manager, kept off the taskbar, rather than one outside it.
        bool managed = false;
    };

    // Builds the window for the model and the tour over the panel's screen, not yet shown.
    OnboardingWindow(NotchModel& model, Onboarding& tour, VorlaCore::Clock& clock, Options options);
    ~OnboardingWindow() override;

    // The screen the window covers and the landing point, from the model's dock edge and
    // geometry and the application's screens.
    static TourPlacement placement(const NotchModel& model);
    // The window for the model's tour over `panel`, following the model's reduce-motion
    // setting as it changes; not yet shown.
    static OnboardingWindow* make(NotchModel& model, Onboarding& tour, VorlaCore::Clock& clock,
                                  QWindow* panel, bool compositing, bool managed = false);
    // Fades a tour's window out; any other window is hidden and let go at once.
    static void fade(QWindow* window);

    const TourPlacement& tourPlacement() const { return m_placement; }
    bool compositing() const { return m_options.compositing; }
    bool fading() const { return m_fading; }
    void setReduceMotion(bool reduceMotion);

    // Takes no more input and fades to transparent over 0.35 s, then hides and deletes itself.
    // Without a compositor it hides at once.
    void fadeOut();

protected:
    void exposeEvent(QExposeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fadeStep();
    void retire();

    QPointer<Onboarding> m_tour;
    VorlaCore::Clock& m_clock;
    Options m_options;
    TourPlacement m_placement;
    VorlaCore::TimerHandle m_fadeTimer;
    VorlaCore::Clock::Duration m_fadeStart{0};
    bool m_fading = false;
};

} // namespace VorlaShell
