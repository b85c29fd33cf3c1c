#pragma once

#include "model/NotchModel.h"
#include "model/Onboarding.h"

#include "time/Clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The tour's intro: the backdrop's reveal, the mark, its strands locking, the tagline, the
// flight into the panel and the card. It owns the canvas's six flags and runs its script on the
// tour's clock, 5.05 s in all (1.7 s under reduce motion); destroying it with the canvas
// cancels every pending step. The flags only turn true, except `markFlying`, which turns false
// 0.7 s after the card comes in. The views animate each change themselves.
class IntroSequence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VorlaShell::Onboarding* onboarding READ onboarding WRITE setOnboarding NOTIFY
                   onboardingChanged)
    Q_PROPERTY(VorlaShell::NotchModel* notchModel READ notchModel WRITE setNotchModel NOTIFY
                   notchModelChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    Q_PROPERTY(bool dravIn READ dravIn NOTIFY dravInChanged)
    Q_PROPERTY(bool markShown READ markShown NOTIFY markShownChanged)
    Q_PROPERTY(bool vorlaLocked READ vorlaLocked NOTIFY vorlaLockedChanged)
    Q_PROPERTY(bool lineShown READ lineShown NOTIFY lineShownChanged)
    Q_PROPERTY(bool markFlying READ markFlying NOTIFY markFlyingChanged)
    Q_PROPERTY(bool cardShown READ cardShown NOTIFY cardShownChanged)

public:
    using Duration = VorlaCore::Clock::Duration;
    // The script's waits.
    static constexpr Duration revealWait{1600};
    static constexpr Duration markWait{250};
    static constexpr Duration lockWait{850};
    static constexpr Duration lineWait{1700};
    static constexpr Duration flightWait{650};
    static constexpr Duration reducedWait{1700};
    // The mark and the tagline go this long after the card's reveal began.
    static constexpr Duration hideMarkDelay{700};

    explicit IntroSequence(QObject* parent = nullptr);
    ~IntroSequence() override;

    Onboarding* onboarding() const { return m_onboarding; }
    void setOnboarding(Onboarding* onboarding);
    NotchModel* notchModel() const { return m_model; }
    void setNotchModel(NotchModel* model);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    bool started() const { return m_started; }
    bool dravIn() const { return m_dravIn; }
    bool markShown() const { return m_markShown; }
    bool vorlaLocked() const { return m_vorlaLocked; }
    bool lineShown() const { return m_lineShown; }
    bool markFlying() const { return m_markFlying; }
    bool cardShown() const { return m_cardShown; }

    // The canvas was first shown: runs the script once; later calls do nothing.
    Q_INVOKABLE void start();
    // A click anywhere on the canvas: cuts the intro short, and does nothing after it.
    Q_INVOKABLE void canvasClicked();
    // Stops every pending step; the canvas is going away.
    Q_INVOKABLE void cancel();

signals:
    void onboardingChanged();
    void notchModelChanged();
    void reduceMotionChanged();
    void startedChanged();
    void dravInChanged();
    void markShownChanged();
    void vorlaLockedChanged();
    void lineShownChanged();
    void markFlyingChanged();
    void cardShownChanged();

private:
    enum class Stage { Reveal, Mark, Lock, Line, Flight, Cue };
    void run(Stage stage);
    void after(Duration wait, Stage stage);
    void introDoneChanged();
    void revealCard();
    void endIntro();
    void setFlag(bool& flag, bool value, void (IntroSequence::*changed)());

    QPointer<Onboarding> m_onboarding;
    QPointer<NotchModel> m_model;
    bool m_reduceMotion = false;
    bool m_started = false;
    bool m_dravIn = false;
    bool m_markShown = false;
    bool m_vorlaLocked = false;
    bool m_lineShown = false;
    bool m_markFlying = false;
    bool m_cardShown = false;
    VorlaCore::TimerHandle m_script;
    VorlaCore::TimerHandle m_hideMark;
};

} // namespace VorlaShell
