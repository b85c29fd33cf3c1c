#pragma once

#include "model/OnboardingCopy.h"

#include "time/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// The first-run tour's state: whether the intro is over, the current step, the step just
// completed and a practice hold in progress. A completed step advances 0.9 s later; the tour
// ends through `onFinish`, after it has stored that it was seen. Main thread only.
//
// Once finished the tour takes nothing more: a second "Sign in", "Skip tour" or Return while
// the window fades out would otherwise end the tour, and open the chat, twice.
class Onboarding final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tour is made by the panel model.")
    Q_PROPERTY(bool introDone READ introDone WRITE setIntroDone NOTIFY introDoneChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    // The raw value of the completed step, −1 when none.
    Q_PROPERTY(int succeeded READ succeededValue NOTIFY succeededChanged)
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    // The body, or the success text once the current step is completed.
    Q_PROPERTY(QString instruction READ instruction NOTIFY instructionChanged)
    // The current step's body, also once the step is completed: the card keeps room for it.
    Q_PROPERTY(QString body READ body NOTIFY instructionChanged)
    Q_PROPERTY(QString button READ button NOTIFY stepChanged)
    // The keys of the open-chat trigger, as the ready step's keycaps show them.
    Q_PROPERTY(QStringList readyKeys READ readyKeys NOTIFY openTriggerChanged)
    // The keys of the hold, as the talk step's keycaps show them: each a map of its "symbol"
    // and the "label" below it (none for a trigger the desktop bound).
    Q_PROPERTY(QVariantList holdKeys READ holdKeys NOTIFY holdTriggerChanged)

public:
    enum class Step { Open = 0, Talk = 1, Move = 2, Sizes = 3, Ready = 4 };
    Q_ENUM(Step)

    static constexpr int stepCount = 5;
    // A completed step advances this long after its completion.
    static constexpr VorlaCore::Clock::Duration advanceDelay{900};

    // The clock and the settings must outlive the tour.
    Onboarding(VorlaCore::Clock& clock, VorlaCore::Settings& settings, QObject* parent = nullptr);
    ~Onboarding() override;

    // True unless "vorla.onboarding.seen" holds a JSON true.
    static bool shouldShow(const VorlaCore::Settings& settings);
    // The step of a raw value, none outside 0...4.
    static std::optional<Step> stepFromValue(int value);
    // The copy with the usual open-chat trigger.
    static const StepCopy& copy(Step step);
    // The keycaps of a trigger such as "Ctrl+Alt+Space": its keys, with Space written as the
    // keycap shows it; the usual trigger's keys for a description that is not such a chord;
    // none where no trigger is bound.
    static QStringList keysOf(const QString& trigger);
    // The talk step's keycaps for the hold the desktop bound as `trigger` (empty: the usual
    // chord, its keys labelled).
    static QVariantList holdKeysOf(const QString& trigger);

    bool introDone() const { return m_introDone; }
    void setIntroDone(bool done);
    Step step() const { return m_step; }
    std::optional<Step> succeeded() const { return m_succeeded; }
    int succeededValue() const { return m_succeeded ? static_cast<int>(*m_succeeded) : -1; }
    bool holding() const { return m_holding; }
    void setHolding(bool holding);
    bool finished() const { return m_finished; }
    VorlaCore::Clock& clock() const { return m_clock; }

    QString title() const { return copy(m_step).title; }
    QString instruction() const;
    QString body() const;
    QString button() const { return copy(m_step).button; }
    // The trigger that opens the chat, as the desktop names it; empty while none is bound.
    QString openTrigger() const { return m_openTrigger; }
    void setOpenTrigger(const QString& trigger);
    QStringList readyKeys() const { return keysOf(m_openTrigger); }
    // Where the hold reaches Vorla only while an X11 app is in front, the talk step says so.
    bool holdWorksEverywhere() const { return m_holdWorksEverywhere; }
    void setHoldWorksEverywhere(bool everywhere);
    // The trigger the desktop bound to the hold, as it names it; empty for the usual chord.
    QString holdTrigger() const { return m_holdTrigger; }
    void setHoldTrigger(const QString& trigger);
    QVariantList holdKeys() const { return holdKeysOf(m_holdTrigger); }

    const std::function<void()>& onFinish() const { return m_onFinish; }
    void setOnFinish(std::function<void()> onFinish);

    // Clears the success and moves on, or ends the tour at the last step.
    Q_INVOKABLE void next();
    // The member completed `step`: counts only after the intro, at that step, with no success
    // pending.
    void succeed(Step step);
    Q_INVOKABLE void succeed(int stepValue);
    // Marks the tour seen and calls `onFinish`; only the first call does anything.
    Q_INVOKABLE void finish();
    // The card's primary button: "Sign in" finishes, "Next" moves on.
    Q_INVOKABLE void primaryAction();
    // The shell's open-chat operation ran while the tour shows.
    void chatOpened();
    // A practice hold was released.
    void talkEnded();

signals:
    void introDoneChanged();
    void stepChanged();
    void succeededChanged();
    void holdingChanged();
    void finishedChanged();
    void instructionChanged();
    void openTriggerChanged();
    void holdTriggerChanged();

private:
    void setStep(Step step);
    void setSucceeded(std::optional<Step> step);
    // What instructionChanged stands for.
    std::pair<QString, QString> shownTexts() const { return {instruction(), body()}; }

    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    bool m_introDone = false;
    Step m_step = Step::Open;
    std::optional<Step> m_succeeded;
    bool m_holding = false;
    bool m_finished = false;
    QString m_openTrigger;
    bool m_holdWorksEverywhere = true;
    QString m_holdTrigger;
    std::function<void()> m_onFinish;
    // Pending advances; each checks the step it was scheduled for, so none is cancelled early.
    std::vector<VorlaCore::TimerHandle> m_advances;
};

} // namespace VorlaShell
