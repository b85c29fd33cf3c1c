#include "onboarding/IntroSequence.h"

#include "model/Assign.h"
#include "model/NotchModel.h"
#include "model/Onboarding.h"

namespace VorlaShell {

IntroSequence::IntroSequence(QObject* parent) : QObject(parent) {}

IntroSequence::~IntroSequence() = default;

void IntroSequence::setOnboarding(Onboarding* onboarding)
{
    const QPointer<Onboarding> previous = m_onboarding;
    if (!assign(m_onboarding, onboarding))
        return;
    if (previous)
        previous->disconnect(this);
    if (onboarding)
        connect(onboarding, &Onboarding::introDoneChanged, this, &IntroSequence::introDoneChanged);
    emit onboardingChanged();
}

void IntroSequence::setNotchModel(NotchModel* model)
{
    if (!assign(m_model, model))
        return;
    emit notchModelChanged();
}

void IntroSequence::setReduceMotion(bool reduceMotion)
{
    if (!assign(m_reduceMotion, reduceMotion))
        return;
    emit reduceMotionChanged();
}

void IntroSequence::setFlag(bool& flag, bool value, void (IntroSequence::*changed)())
{
    if (assign(flag, value))
        emit(this->*changed)();
}

void IntroSequence::start()
{
    if (m_started || !m_onboarding)
        return;
    m_started = true;
    emit startedChanged();
    run(Stage::Reveal);
}

void IntroSequence::cancel()
{
    m_script.cancel();
    m_hideMark.cancel();
}

void IntroSequence::after(Duration wait, Stage stage)
{
    if (!m_onboarding)
        return;
    m_script = m_onboarding->clock().schedule(wait, [this, stage] { run(stage); });
}

void IntroSequence::run(Stage stage)
{
    if (!m_onboarding)
        return;
    if (m_reduceMotion) {
        switch (stage) {
        case Stage::Reveal:
            setFlag(m_dravIn, true, &IntroSequence::dravInChanged);
            setFlag(m_markShown, true, &IntroSequence::markShownChanged);
            setFlag(m_vorlaLocked, true, &IntroSequence::vorlaLockedChanged);
            setFlag(m_lineShown, true, &IntroSequence::lineShownChanged);
            after(reducedWait, Stage::Cue);
            return;
        default:
            // No flight and no reply cue.
            endIntro();
            return;
        }
    }
    switch (stage) {
    case Stage::Reveal:
        setFlag(m_dravIn, true, &IntroSequence::dravInChanged);
        after(revealWait, Stage::Mark);
        return;
    case Stage::Mark:
        setFlag(m_markShown, true, &IntroSequence::markShownChanged);
        after(markWait, Stage::Lock);
        return;
    case Stage::Lock:
        setFlag(m_vorlaLocked, true, &IntroSequence::vorlaLockedChanged);
        after(lockWait, Stage::Line);
        return;
    case Stage::Line:
        setFlag(m_lineShown, true, &IntroSequence::lineShownChanged);
        after(lineWait, Stage::Flight);
        return;
    case Stage::Flight:
        // Cut short already: no flight and no cue.
        if (m_onboarding->introDone())
            return;
        setFlag(m_markFlying, true, &IntroSequence::markFlyingChanged);
        after(flightWait, Stage::Cue);
        return;
    case Stage::Cue:
        // The resting panel plays its cue as the mark arrives; only for the tour the panel
        // still holds, even when the intro was cut short during the flight.
        if (m_model && m_model->onboarding() == m_onboarding)
            m_model->setReplyCueStarted(m_onboarding->clock().now());
        endIntro();
        return;
    }
}

void IntroSequence::endIntro()
{
    if (m_onboarding)
        m_onboarding->setIntroDone(true);
}

void IntroSequence::canvasClicked()
{
    if (m_onboarding && !m_onboarding->introDone())
        m_onboarding->setIntroDone(true);
}

void IntroSequence::introDoneChanged()
{
    if (m_onboarding && m_onboarding->introDone() && !m_cardShown)
        revealCard();
}

void IntroSequence::revealCard()
{
    // The backdrop completes its reveal when the intro was cut short before it.
    setFlag(m_dravIn, true, &IntroSequence::dravInChanged);
    setFlag(m_cardShown, true, &IntroSequence::cardShownChanged);
    if (!m_onboarding)
        return;
    m_hideMark = m_onboarding->clock().schedule(
        hideMarkDelay, [this] { setFlag(m_markFlying, false, &IntroSequence::markFlyingChanged); });
}

} // namespace VorlaShell
