#include "onboarding/TourStageFrame.h"

#include "model/Assign.h"
#include "onboarding/TourStageMath.h"

#include <QGuiApplication>
#include <QVariantList>

namespace VorlaShell {

namespace Math = TourStageMath;

TourStageFrame::TourStageFrame(QObject* parent)
    : QObject(parent), m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); })
{
}

TourStageFrame::~TourStageFrame() = default;

void TourStageFrame::setOnboarding(Onboarding* onboarding)
{
    const QPointer<Onboarding> previous = m_onboarding;
    if (!assign(m_onboarding, onboarding))
        return;
    if (previous)
        previous->disconnect(this);
    if (onboarding) {
        // Completion and holds show at once, not at the next tick.
        connect(onboarding, &Onboarding::succeededChanged, this, &TourStageFrame::redraw);
        connect(onboarding, &Onboarding::holdingChanged, this, &TourStageFrame::redraw);
    }
    emit onboardingChanged();
    redraw();
}

void TourStageFrame::setStep(int step)
{
    if (!assign(m_step, step))
        return;
    emit stepChanged();
    redraw();
}

void TourStageFrame::setReduceMotion(bool reduceMotion)
{
    if (!assign(m_reduceMotion, reduceMotion))
        return;
    emit reduceMotionChanged();
    redraw();
}

void TourStageFrame::setShown(bool shown)
{
    if (!assign(m_shown, shown))
        return;
    emit shownChanged();
    redraw();
}

void TourStageFrame::setModifierSource(ModifierSource source)
{
    m_modifiers = std::move(source);
}

void TourStageFrame::redraw()
{
    m_tick.cancel();
    if (!m_onboarding)
        return;
    const std::optional<Onboarding::Step> step = Onboarding::stepFromValue(m_step);
    if (!step)
        return;
    const double t = Math::time(m_onboarding->clock().now(), m_reduceMotion);
    // The keys are read only where they are drawn.
    const Qt::KeyboardModifiers modifiers =
        *step == Onboarding::Step::Talk && m_modifiers ? m_modifiers() : Qt::NoModifier;
    m_frame = frameAt(t, *step, m_onboarding->succeeded(), m_onboarding->holding(), modifiers,
                      m_reduceMotion);
    ++m_redraws;
    emit frameChanged();
    schedule();
}

void TourStageFrame::schedule()
{
    const std::optional<VorlaCore::Clock::Duration> delay =
        Math::nextRedraw(m_shown, m_reduceMotion);
    if (!delay || !m_onboarding)
        return;
    m_tick = m_onboarding->clock().schedule(*delay, [this] { redraw(); });
}

QVariantMap TourStageFrame::frameAt(double t, Onboarding::Step step,
                                    std::optional<Onboarding::Step> succeeded, bool holding,
                                    Qt::KeyboardModifiers modifiers, bool reduceMotion)
{
    const Math::StagePicture picture = Math::picture(step, succeeded);
    QVariantMap frame{{u"t"_qs, t}, {u"done"_qs, picture.done}, {u"holding"_qs, holding}};
    switch (picture.picture) {
    case Math::Picture::Talk: {
        frame[u"picture"_qs] = u"talk"_qs;
        QVariantList bars;
        for (const double height : Math::barHeights(t, holding))
            bars.append(height);
        frame[u"bars"_qs] = bars;
        const Math::TalkKeys keys = Math::talkKeys(modifiers);
        frame[u"controlDown"_qs] = keys.control;
        frame[u"superDown"_qs] = keys.super;
        return frame;
    }
    case Math::Picture::Keys:
        frame[u"picture"_qs] = u"keys"_qs;
        frame[u"blink"_qs] = Math::readyBlink(t, reduceMotion);
        return frame;
    case Math::Picture::MiniScreen:
        break;
    }
    frame[u"picture"_qs] = u"mini"_qs;
    switch (picture.mode) {
    case Math::MiniMode::Open: {
        const Math::OpenFrame f = Math::openFrame(t);
        frame.insert(QVariantMap{{u"mode"_qs, u"open"_qs},
                                 {u"pointerX"_qs, f.pointer.x()},
                                 {u"pointerY"_qs, f.pointer.y()},
                                 {u"pressed"_qs, f.pressed},
                                 {u"pointerOpacity"_qs, f.pointerOpacity},
                                 {u"markScale"_qs, f.markScale},
                                 {u"panelWidth"_qs, f.panel.width()},
                                 {u"panelHeight"_qs, f.panel.height()},
                                 {u"panelOpacity"_qs, f.panelOpacity}});
        break;
    }
    case Math::MiniMode::Move: {
        const Math::MoveFrame f = Math::moveFrame(t);
        frame.insert(QVariantMap{{u"mode"_qs, u"move"_qs},
                                 {u"pillX"_qs, f.pillCenter.x()},
                                 {u"pillY"_qs, f.pillCenter.y()},
                                 {u"pillWidth"_qs, f.pill.width()},
                                 {u"pillHeight"_qs, f.pill.height()},
                                 {u"pillRadius"_qs, f.pillCornerRadius},
                                 {u"pointerX"_qs, f.pointer.x()},
                                 {u"pointerY"_qs, f.pointer.y()},
                                 {u"pressed"_qs, f.pressed},
                                 {u"pointerOpacity"_qs, f.pointerOpacity}});
        break;
    }
    case Math::MiniMode::Sizes: {
        const Math::SizesFrame f = Math::sizesFrame(t);
        frame.insert(QVariantMap{{u"mode"_qs, u"sizes"_qs},
                                 {u"sizeIndex"_qs, f.index},
                                 {u"panelWidth"_qs, f.panel.width()},
                                 {u"panelHeight"_qs, f.panel.height()},
                                 {u"panelRadius"_qs, f.cornerRadius},
                                 {u"panelTop"_qs, f.topSpace},
                                 {u"pillShown"_qs, f.pillShown}});
        break;
    }
    }
    return frame;
}

} // namespace VorlaShell
