/*
 * Runs the first-run tour as a small state machine: the intro, then the steps in order, then a
 * single finish. A gesture reaches succeed(), which shows the success text and schedules next(),
 * while the card's button calls next() or finish() directly. The texts are computed on request
 * from the step, the success and the triggers, so the setters that can alter them compare the
 * texts before and after and signal only a real change. Once m_finished is set, the calls that
 * move the tour on return at once.
 */
#include "model/Onboarding.h"

#include "keys/KeyChord.h"
#include "model/Assign.h"
#include "model/PanelSettings.h"

#include "config/Settings.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace VorlaShell {

namespace {

// A keycap shows Space in lower case.
QString keycap(const QString& key)
{
    return key.compare(u"space", Qt::CaseInsensitive) == 0 ? QStringLiteral("space") : key;
}

// The keycaps of a trigger such as "Ctrl+Alt+Space"; none for a description that is not such
// a chord: a few short key names, never a sentence from the desktop.
std::optional<QStringList> chordKeys(const QString& trigger)
{
    constexpr qsizetype mostKeys = 4;
    constexpr qsizetype longestName = 10;
    // "Ctrl+Alt+Space" splits into three names and passes. "Press Ctrl+Space" fails because its
    // first part contains a space, and "Ctrl++" fails because the split leaves empty parts.
    const QStringList keys = trigger.split(u'+');
    if (keys.size() > mostKeys)
        return std::nullopt;
    QStringList caps;
    for (const QString& key : keys) {
        if (key.isEmpty() || key.size() > longestName || key.contains(u' '))
            return std::nullopt;
        caps << keycap(key);
    }
    return caps;
}

} // namespace

Onboarding::Onboarding(VorlaCore::Clock& clock, VorlaCore::Settings& settings, QObject* parent)
    : QObject(parent), m_clock(clock), m_settings(settings)
{
}

Onboarding::~Onboarding() = default;

bool Onboarding::shouldShow(const VorlaCore::Settings& settings)
{
    // Only a stored JSON true counts as seen; text, numbers or null do not.
    return settings.boolean(onboardingSeenKey) != std::optional<bool>(true);
}

std::optional<Onboarding::Step> Onboarding::stepFromValue(int value)
{
    // The cast below does not check its value, and copy() indexes the table with the step, so -1
    // or 5 must stop here.
    if (value < 0 || value >= stepCount)
        return std::nullopt;
    return static_cast<Step>(value);
}

const StepCopy& Onboarding::copy(Step step)
{
    return OnboardingCopy::steps.at(static_cast<std::size_t>(step));
}

QStringList Onboarding::keysOf(const QString& trigger)
{
    // No key is bound: none is drawn.
    if (trigger.isEmpty())
        return {};
    QStringList usual;
    for (const QString& key : keyNames(openChatChord))
        usual << keycap(key);
    return chordKeys(trigger).value_or(usual);
}

QVariantList Onboarding::holdKeysOf(const QString& trigger)
{
    const auto cap = [](const QString& symbol, const QString& label) {
        return QVariantMap{{QStringLiteral("symbol"), symbol}, {QStringLiteral("label"), label}};
    };
    // An empty trigger means the usual labelled chord here, whereas in keysOf() it means no keys
    // at all.
    const std::optional<QStringList> bound = trigger.isEmpty() ? std::nullopt : chordKeys(trigger);
    if (!bound)
        return {cap(OnboardingCopy::controlKey, OnboardingCopy::controlLabel),
                cap(OnboardingCopy::superKey, OnboardingCopy::superLabel)};
    QVariantList caps;
    for (const QString& key : *bound)
        caps << cap(key, QString());
    return caps;
}

QString Onboarding::instruction() const
{
    // An empty m_succeeded never equals a step, so the body shows until the current step is
    // completed.
    return m_succeeded == m_step ? copy(m_step).success : body();
}

QString Onboarding::body() const
{
    const StepCopy& texts = copy(m_step);
    if (m_step == Step::Ready) {
        return m_openTrigger.isEmpty() ? OnboardingCopy::readyBodyWithoutKey
                                       : OnboardingCopy::readyBody(m_openTrigger);
    }
    if (m_step == Step::Talk) {
        const QString hold = m_holdTrigger.isEmpty() ? OnboardingCopy::usualHold : m_holdTrigger;
        return m_holdWorksEverywhere ? OnboardingCopy::talkBody(hold)
                                     : OnboardingCopy::talkBodyOverX11Only(hold);
    }
    return texts.body;
}

void Onboarding::setHoldWorksEverywhere(bool everywhere)
{
    // Taken before the assignment, since the texts are computed from the field about to change. At
    // any step but Talk the two pairs are equal and nothing is emitted.
    const auto before = shownTexts();
    if (!assign(m_holdWorksEverywhere, everywhere))
        return;
    if (shownTexts() != before)
        emit instructionChanged();
}

void Onboarding::setHoldTrigger(const QString& trigger)
{
    const auto before = shownTexts();
    if (!assign(m_holdTrigger, trigger))
        return;
    emit holdTriggerChanged();
    if (shownTexts() != before)
        emit instructionChanged();
}

void Onboarding::setOpenTrigger(const QString& trigger)
{
    const auto before = shownTexts();
    if (!assign(m_openTrigger, trigger))
        return;
    // Emitted even when the texts stay the same, because readyKeys depends on the trigger at every
    // step.
    emit openTriggerChanged();
    if (shownTexts() != before)
        emit instructionChanged();
}

void Onboarding::setIntroDone(bool done)
{
    if (!assign(m_introDone, done))
        return;
    emit introDoneChanged();
}

void Onboarding::setHolding(bool holding)
{
    if (!assign(m_holding, holding))
        return;
    emit holdingChanged();
}

void Onboarding::setOnFinish(std::function<void()> onFinish)
{
    m_onFinish = std::move(onFinish);
}

void Onboarding::setStep(Step step)
{
    const auto before = shownTexts();
    if (!assign(m_step, step))
        return;
    emit stepChanged();
    if (shownTexts() != before)
        emit instructionChanged();
}

void Onboarding::setSucceeded(std::optional<Step> step)
{
    const auto before = shownTexts();
    if (!assign(m_succeeded, step))
        return;
    emit succeededChanged();
    if (shownTexts() != before)
        emit instructionChanged();
}

void Onboarding::next()
{
    if (m_finished)
        return;
    // Must be cleared before the next step can be completed: succeed() refuses while a success is
    // set.
    setSucceeded(std::nullopt);
    if (m_step == Step::Ready) {
        finish();
        return;
    }
    // Ready returned above, so the highest sum is Sizes, 3 + 1 = 4, which is still a valid step.
    setStep(static_cast<Step>(static_cast<int>(m_step) + 1));
}

void Onboarding::succeed(Step step)
{
    // The check on m_succeeded makes a repeated gesture harmless: it neither signals again nor
    // schedules a second advance.
    if (m_finished || !m_introDone || step != m_step || m_succeeded)
        return;
    setSucceeded(step);
    std::erase_if(m_advances, [](const VorlaCore::TimerHandle& h) { return !h.isPending(); });
    m_advances.push_back(m_clock.schedule(advanceDelay, [tour = QPointer(this), step] {
        // If the member presses Next 300 ms after completing Open, the step is already Talk when
        // the 900 ms timer fires, so Talk is not skipped.
        if (tour && tour->m_step == step)
            tour->next();
    }));
}

void Onboarding::succeed(int stepValue)
{
    if (const std::optional<Step> step = stepFromValue(stepValue))
        succeed(*step);
}

void Onboarding::finish()
{
    if (m_finished)
        return;
    // Set before anything is stored or signalled, so a slot or callback that calls back into the
    // tour meets the guard above.
    m_finished = true;
    m_settings.setBoolean(onboardingSeenKey, true);
    emit finishedChanged();
    // A copy: the callback may drop the tour's owner, and with it this callback.
    if (const std::function<void()> onFinish = m_onFinish)
        onFinish();
}

void Onboarding::primaryAction()
{
    if (m_step == Step::Ready)
        finish();
    else
        next();
}

void Onboarding::chatOpened()
{
    if (m_finished)
        return;
    // Opening the chat during the intro only ends the intro; the Open step needs another opening
    // to count.
    if (!m_introDone) {
        setIntroDone(true);
        return;
    }
    switch (m_step) {
    case Step::Ready:
        finish();
        break;
    case Step::Open:
        succeed(Step::Open);
        break;
    case Step::Talk:
    case Step::Move:
    case Step::Sizes:
        break;
    }
}

void Onboarding::talkEnded()
{
    // A cancelled hold has already cleared m_holding, so a release that follows it does not
    // complete the step.
    if (m_finished || !m_holding)
        return;
    setHolding(false);
    succeed(Step::Talk);
}

} // namespace VorlaShell
