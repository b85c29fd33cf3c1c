#pragma once

#include "model/Onboarding.h"

#include "time/Clock.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace VorlaShell {

// The clock of one step illustration: while shown, and without reduce motion, it recomputes
// the frame at most 30 times a second on the tour's clock; hidden, it schedules nothing. The
// frame is a map of plain values for the view to draw.
class TourStageFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VorlaShell::Onboarding* onboarding READ onboarding WRITE setOnboarding NOTIFY
                   onboardingChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QVariantMap frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(int redraws READ redraws NOTIFY frameChanged)

public:
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    explicit TourStageFrame(QObject* parent = nullptr);
    ~TourStageFrame() override;

    Onboarding* onboarding() const { return m_onboarding; }
    void setOnboarding(Onboarding* onboarding);
    int step() const { return m_step; }
    void setStep(int step);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    const QVariantMap& frame() const { return m_frame; }
    // Frames computed so far.
    int redraws() const { return m_redraws; }

    // The live keyboard modifiers; QGuiApplication::queryKeyboardModifiers() unless replaced.
    void setModifierSource(ModifierSource source);

    // The frame for time `t`, for the given inputs.
    static QVariantMap frameAt(double t, Onboarding::Step step,
                               std::optional<Onboarding::Step> succeeded, bool holding,
                               Qt::KeyboardModifiers modifiers, bool reduceMotion);

signals:
    void onboardingChanged();
    void stepChanged();
    void reduceMotionChanged();
    void shownChanged();
    void frameChanged();

private:
    void redraw();
    void schedule();

    QPointer<Onboarding> m_onboarding;
    int m_step = 0;
    bool m_reduceMotion = false;
    bool m_shown = false;
    QVariantMap m_frame;
    int m_redraws = 0;
    ModifierSource m_modifiers;
    VorlaCore::TimerHandle m_tick;
};

} // namespace VorlaShell
