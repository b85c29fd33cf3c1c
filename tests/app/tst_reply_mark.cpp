#include "notch/NotchItems.h"
#include "notch/ReplyMark.h"
#include "notch/Waveform.h"
#include "painting/EasedValue.h"

#include "TestClock.h"

#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Interval = std::optional<VorlaCore::Clock::Duration>;
using Duration = VorlaCore::Clock::Duration;

namespace {

const QDateTime cueStart(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The mark's label opacity every 8 ms, from the start of a cue with two unread replies.
QList<std::pair<Duration, double>> labelOpacityOverACue(bool reduceMotion, Duration length)
{
    VorlaTest::TestClock clock;
    ReplyMarkItem mark;
    mark.setClock(clock);
    mark.setReduceMotion(reduceMotion);
    mark.setUnreadMessages(2);
    mark.setReplyCueStarted(clock.now());
    QList<std::pair<Duration, double>> samples;
    for (Duration at{0}; at <= length; at += 8ms) {
        samples.append({at, mark.labelOpacity()});
        clock.advance(8ms);
    }
    return samples;
}

// The spans of time in which the opacity lies strictly between 0 and 1, as (first, last).
QList<std::pair<Duration, Duration>> fades(const QList<std::pair<Duration, double>>& samples)
{
    QList<std::pair<Duration, Duration>> spans;
    bool inFade = false;
    for (const auto& [at, opacity] : samples) {
        const bool between = opacity > 0 && opacity < 1;
        if (between && !inFade)
            spans.append({at, at});
        if (between)
            spans.last().second = at;
        inFade = between;
    }
    return spans;
}

// A meter that counts its pictures.
class CountingMeter final : public WaveformItem {
public:
    using WaveformItem::WaveformItem;

    void paint(QPainter* painter) override
    {
        ++pictures;
        WaveformItem::paint(painter);
    }

    int pictures = 0;
};

} // namespace

class TestReplyMark : public QObject {
    Q_OBJECT
private slots:
    // msecs < 0: no cue is running.
    void labelShowsInTwoWindowsOfTheCue_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("shows");
        QTest::newRow("shaking") << 2 << false << 640 << "2 msg" << false;
        QTest::newRow("first window opens") << 2 << false << 650 << "2 msg" << true;
        QTest::newRow("first window") << 2 << false << 2099 << "2 msg" << true;
        QTest::newRow("first window closes") << 2 << false << 2100 << "2 msg" << false;
        QTest::newRow("between") << 2 << false << 2999 << "2 msg" << false;
        QTest::newRow("second window opens") << 2 << false << 3000 << "2 msg" << true;
        QTest::newRow("second window") << 2 << false << 4499 << "2 msg" << true;
        QTest::newRow("second window closes") << 2 << false << 4500 << "2 msg" << false;
        QTest::newRow("after the cue") << 2 << false << 5200 << "2 msg" << false;
        QTest::newRow("no cue") << 2 << false << -1 << "2 msg" << false;
        QTest::newRow("nothing to say") << 0 << false << 1000 << "" << false;
        QTest::newRow("staged update") << 0 << true << 1000 << "Update" << true;
        QTest::newRow("unread before update") << 12 << true << 1000 << "12 msg" << true;
        QTest::newRow("one unread") << 1 << false << 3500 << "1 msg" << true;
    }
    void labelShowsInTwoWindowsOfTheCue()
    {
        QFETCH(int, unread);
        QFETCH(bool, update);
        QFETCH(int, msecs);
        QFETCH(QString, label);
        QFETCH(bool, shows);
        for (const bool reduceMotion : {false, true}) {
            ReplyMark mark{.unreadMessages = unread, .reduceMotion = reduceMotion};
            if (update)
                mark.pendingUpdate = QStringLiteral("2.4.0");
            QDateTime now = cueStart.addSecs(3600);
            if (msecs >= 0) {
                mark.replyCueStarted = cueStart;
                now = cueStart.addMSecs(msecs);
            }
            const ReplyMark::Frame frame = mark.frame(now);
            QCOMPARE(frame.label, label);
            QCOMPARE(frame.showsLabel, shows);
        }
    }

    void shakeFadesOverTheFirst650ms_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<double>("degrees");
        QTest::newRow("start") << false << 0 << 0.0;
        QTest::newRow("0.1 s") << false << 100 << (1 - 0.1 / 0.65) * 12 * std::sin(4.8);
        QTest::newRow("0.3 s") << false << 300 << (1 - 0.3 / 0.65) * 12 * std::sin(14.4);
        QTest::newRow("0.64 s") << false << 640 << (1 - 0.64 / 0.65) * 12 * std::sin(30.72);
        QTest::newRow("over") << false << 650 << 0.0;
        QTest::newRow("reduce motion") << true << 100 << 0.0;
        QTest::newRow("no cue") << false << -1 << 0.0;
    }
    void shakeFadesOverTheFirst650ms()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(int, msecs);
        QFETCH(double, degrees);
        ReplyMark mark{.reduceMotion = reduceMotion};
        if (msecs >= 0)
            mark.replyCueStarted = cueStart;
        const ReplyMark::Frame frame = mark.frame(cueStart.addMSecs(qMax(msecs, 0)));
        QVERIFY2(qAbs(frame.wiggle - degrees) < 1e-9, qPrintable(QString::number(frame.wiggle)));
    }

    // sin(5 t) is 1 at t = pi / 10 s after the reference date and -1 at 3 pi / 10 s.
    void tourHighlightPulsesInPeach_data()
    {
        QTest::addColumn<bool>("tour");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("pulse");
        const QColor peach(0xF4, 0xA9, 0x8A);
        const QColor ink(0xF4, 0xEE, 0xE9);
        QTest::newRow("peak") << true << false << 314 << peach << 1.16;
        QTest::newRow("trough") << true << false << 942 << peach << 1.0;
        QTest::newRow("a day on") << true << false << 86'400'000 + 314 << peach
                                  << 1 + 0.08 * (std::sin(5 * 86'400.314) + 1);
        QTest::newRow("reduce motion") << true << true << 314 << peach << 1.0;
        QTest::newRow("no tour") << false << false << 314 << ink << 1.0;
    }
    void tourHighlightPulsesInPeach()
    {
        QFETCH(bool, tour);
        QFETCH(bool, reduceMotion);
        QFETCH(int, msecs);
        QFETCH(QColor, color);
        QFETCH(double, pulse);
        const ReplyMark mark{.tourHighlight = tour, .reduceMotion = reduceMotion};
        const ReplyMark::Frame frame = mark.frame(reference.addMSecs(msecs));
        QCOMPARE(frame.mark.color, color);
        QVERIFY2(qAbs(frame.pulse - pulse) < 1e-4, qPrintable(QString::number(frame.pulse)));
    }

    void markTakesHoverWorkAndMotionThrough()
    {
        const VorlaMark resting = ReplyMark{}.frame(cueStart).mark;
        QCOMPARE(resting.size, 17.0);
        QCOMPARE(resting.working, false);
        const VorlaMark busy =
            ReplyMark{.hovered = true, .working = true, .reduceMotion = true}.frame(cueStart).mark;
        QCOMPARE(busy.size, 19.0);
        QCOMPARE(busy.working, true);
        QCOMPARE(busy.reduceMotion, true);
        QCOMPARE(busy.spread, 0.0);
    }

    void clockRunsOnlyWhileSomethingMoves_data()
    {
        QTest::addColumn<bool>("cue");
        QTest::addColumn<bool>("tour");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<Interval>("interval");
        QTest::newRow("quiet") << false << false << false << Interval();
        QTest::newRow("quiet, reduce motion") << false << false << true << Interval();
        QTest::newRow("cue") << true << false << false << Interval(34);
        QTest::newRow("tour") << false << true << false << Interval(34);
        QTest::newRow("cue, reduce motion") << true << false << true << Interval(1000);
        QTest::newRow("tour, reduce motion") << false << true << true << Interval(1000);
    }
    void clockRunsOnlyWhileSomethingMoves()
    {
        QFETCH(bool, cue);
        QFETCH(bool, tour);
        QFETCH(bool, reduceMotion);
        QFETCH(Interval, interval);
        ReplyMark mark{.unreadMessages = 3, .tourHighlight = tour, .reduceMotion = reduceMotion};
        if (cue)
            mark.replyCueStarted = cueStart;
        QCOMPARE(mark.redrawInterval(), interval);
    }

    // Mark and label cross-fade over 0.16 s, easing in and out, from the first redraw after
    // each boundary of the label's windows (0.65, 2.1, 3 and 4.5 s).
    void markAndLabelCrossFade()
    {
        const auto samples = labelOpacityOverACue(false, 5000ms);
        const auto spans = fades(samples);
        QCOMPARE(spans.size(), 4);
        const Duration boundaries[] = {650ms, 2100ms, 3000ms, 4500ms};
        for (int i = 0; i < 4; ++i) {
            const auto [first, last] = spans[i];
            // Seen at the mark's next redraw (at most 34 ms on), then 160 ms long.
            QVERIFY2(first >= boundaries[i] && first <= boundaries[i] + 34ms + 8ms,
                     qPrintable(QString::number(first.count())));
            QVERIFY2(last - first >= 160ms - 16ms && last - first <= 160ms,
                     qPrintable(QString::number((last - first).count())));
        }
        // Rising from the mark to the label and back, evenly about the middle of each fade.
        const auto opacityAt = [&](Duration at) {
            for (const auto& [when, opacity] : samples) {
                if (when >= at)
                    return opacity;
            }
            return -1.0;
        };
        QCOMPARE(opacityAt(600ms), 0.0);
        QCOMPARE(opacityAt(1500ms), 1.0);
        QCOMPARE(opacityAt(2600ms), 0.0);
        QCOMPARE(opacityAt(4000ms), 1.0);
        QCOMPARE(opacityAt(4800ms), 0.0);
        double previous = 0;
        for (const auto& [at, opacity] : samples) {
            if (at >= spans[0].first && at <= spans[0].second + 16ms) {
                QVERIFY(opacity >= previous);
                previous = opacity;
            }
        }
    }

    // Reduce motion: the label cuts in at the mark's once-a-second redraw after the boundary.
    void markAndLabelCutWithReduceMotion()
    {
        const auto samples = labelOpacityOverACue(true, 5000ms);
        QVERIFY(fades(samples).isEmpty());
        for (const auto& [at, opacity] : samples) {
            // Redraws at 1, 2, 3, 4 and 5 s see e = 1, 2 (label), 3, 4 (label) and 5 (mark).
            const bool label = at >= 1000ms && at < 5000ms;
            QCOMPARE(opacity, label ? 1.0 : 0.0);
        }
    }

    // The label fades out even when the model takes it away in the middle (the chat opened
    // and the replies were read), instead of vanishing.
    void aLabelTakenAwayFadesOut()
    {
        VorlaTest::TestClock clock;
        ReplyMarkItem mark;
        mark.setClock(clock);
        mark.setUnreadMessages(3);
        mark.setReplyCueStarted(clock.now());
        clock.advance(1000ms);
        QCOMPARE(mark.labelOpacity(), 1.0);
        mark.setUnreadMessages(0);
        mark.setReplyCueStarted({});
        QCOMPARE(mark.labelOpacity(), 1.0);
        clock.advance(80ms);
        QVERIFY(mark.labelOpacity() > 0.2 && mark.labelOpacity() < 0.8);
        // Nothing else runs the mark's clock now: the fade does.
        clock.advance(100ms);
        QCOMPARE(mark.labelOpacity(), 0.0);
    }

    void levelChangesEaseOutOver80ms()
    {
        VorlaTest::TestClock clock;
        WaveformItem meter;
        meter.setClock(clock);
        meter.setActive(true);
        meter.setLevel(1);
        // The target is there at once; the bars get there over 80 ms, fast at first.
        QCOMPARE(meter.level(), 1.0);
        QCOMPARE(meter.shownLevel(), 0.0);
        clock.advance(20ms);
        const double early = meter.shownLevel();
        QVERIFY2(early > 0.25 && early < 0.75, qPrintable(QString::number(early)));
        clock.advance(20ms);
        const double half = meter.shownLevel();
        QVERIFY2(half > 0.5 + 0.1 && half < 1, qPrintable(QString::number(half)));
        // A new level in the middle starts from where the bars are.
        meter.setLevel(0.25);
        QCOMPARE(meter.shownLevel(), half);
        clock.advance(40ms);
        QVERIFY(meter.shownLevel() < half && meter.shownLevel() > 0.25);
        clock.advance(40ms);
        QCOMPARE(meter.shownLevel(), 0.25);
    }

    void levelCutsWithReduceMotion()
    {
        VorlaTest::TestClock clock;
        WaveformItem meter;
        meter.setClock(clock);
        meter.setReduceMotion(true);
        meter.setLevel(0.75);
        QCOMPARE(meter.shownLevel(), 0.75);
        // And an ease under way ends at once when reduce motion comes on.
        meter.setReduceMotion(false);
        meter.setLevel(0.125);
        clock.advance(10ms);
        QVERIFY(meter.shownLevel() > 0.125);
        meter.setReduceMotion(true);
        QCOMPARE(meter.shownLevel(), 0.125);
    }

    // The common timing curves: ease-out runs ahead of a straight line all the way, ease-in-out
    // behind it in the first half and ahead in the second, through the middle.
    void easingCurves()
    {
        const QEasingCurve out = EasedValue::easeOut();
        const QEasingCurve inOut = EasedValue::easeInOut();
        QCOMPARE(out.valueForProgress(0), 0.0);
        QCOMPARE(out.valueForProgress(1), 1.0);
        QVERIFY(qAbs(inOut.valueForProgress(0.5) - 0.5) < 1e-3);
        for (int i = 1; i < 20; ++i) {
            const double t = i / 20.0;
            QVERIFY(out.valueForProgress(t) > t);
            if (i != 10)
                QCOMPARE(inOut.valueForProgress(t) < t, i < 10);
        }
    }

    void silentMeterDrawsFlatBars()
    {
        for (const bool reduceMotion : {false, true}) {
            const Waveform meter{.level = 0, .active = true, .reduceMotion = reduceMotion};
            for (int i = 0; i < Waveform::barCount; ++i)
                QCOMPARE(meter.barHeight(i, 1234.5), 3.0);
        }
    }

    void fullLevelFollowsTheEnvelope_data()
    {
        QTest::addColumn<int>("bar");
        QTest::addColumn<double>("height");
        QTest::newRow("first") << 0 << 8.97;
        QTest::newRow("middle") << 14 << 32.0;
        QTest::newRow("last") << 28 << 8.97;
        QTest::newRow("quarter") << 7
                                 << 29 * std::pow(std::sin(8 / 30.0 * std::numbers::pi), 0.7) + 3;
    }
    void fullLevelFollowsTheEnvelope()
    {
        QFETCH(int, bar);
        QFETCH(double, height);
        const Waveform meter{.level = 1, .active = true, .reduceMotion = true};
        QVERIFY2(qAbs(meter.barHeight(bar, 1234.5) - height) < 0.01,
                 qPrintable(QString::number(meter.barHeight(bar, 1234.5))));
    }

    void rippleTravelsAlongTheBars()
    {
        const Waveform meter{.level = 1, .active = true};
        QCOMPARE(meter.ripple(0, 0), 0.55);
        QVERIFY(qAbs(meter.ripple(1, 0) - (0.55 + 0.45 * std::sin(1.8))) < 1e-12);
        // 9 t: the same bar a quarter turn later, pi / 18 s on.
        QVERIFY(qAbs(meter.ripple(0, std::numbers::pi / 18) - 1.0) < 1e-12);
        double lowest = 1;
        double highest = 0;
        for (int i = 0; i < Waveform::barCount; ++i) {
            for (double t = 0; t < 2; t += 0.01) {
                lowest = std::min(lowest, meter.ripple(i, t));
                highest = std::max(highest, meter.ripple(i, t));
            }
        }
        QVERIFY(lowest >= 0.1 - 1e-12 && lowest < 0.11);
        QVERIFY(highest <= 1 + 1e-12 && highest > 0.99);
        QVERIFY(meter.barHeight(14, 0) < 32);
    }

    void barsAreCentredInTheirSpace()
    {
        const Waveform meter{.level = 0.5f, .reduceMotion = true};
        const QList<QRectF> bars = meter.bars(QRectF(0, 0, 220, 36), 0);
        QCOMPARE(bars.size(), 29);
        // 29 bars 3 wide with 28 gaps of 4: 199 wide, centred in 220.
        QCOMPARE(bars.first().left(), 10.5);
        QCOMPARE(bars.last().right(), 209.5);
        QCOMPARE(bars[1].left() - bars[0].right(), 4.0);
        for (const QRectF& bar : bars) {
            QCOMPARE(bar.width(), 3.0);
            QCOMPARE(bar.center().y(), 18.0);
        }
        QCOMPARE(bars[14].height(), 0.5 * 29 + 3);
    }

    // A second of recording, with a new level every 50 ms as the recorder's meter gives it, on a
    // display that shows a frame every 1/60 s: the meter draws what moves at its own rate, at
    // most 24 pictures a second, the levels' eases within them; with reduce motion one picture
    // for each level.
    void meterDrawsAtItsOwnRate_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<int>("fewest");
        QTest::addColumn<int>("most");
        QTest::newRow("motion") << false << 20 << 24;
        QTest::newRow("reduce motion") << true << 20 << 20;
    }
    void meterDrawsAtItsOwnRate()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(int, fewest);
        QFETCH(int, most);
        VorlaTest::TestClock clock;
        QQuickWindow window;
        window.resize(220, 36);
        CountingMeter meter(window.contentItem());
        meter.setSize(QSizeF(220, 36));
        meter.setClock(clock);
        meter.setReduceMotion(reduceMotion);
        meter.setActive(true);
        window.grabWindow();
        meter.pictures = 0;
        for (int ms = 1; ms <= 1000; ++ms) {
            clock.advance(1ms);
            if (ms % 50 == 0)
                meter.setLevel(ms % 100 == 0 ? 0.75 : 0.25);
            // A frame at each refresh of the display draws the meter if it asked for it.
            if (ms * 60 / 1000 != (ms - 1) * 60 / 1000)
                window.grabWindow();
        }
        QVERIFY2(meter.pictures >= fewest && meter.pictures <= most,
                 qPrintable(QString::number(meter.pictures)));
    }

    void meterMovesOnlyWhileRecording_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<Interval>("interval");
        QTest::addColumn<QString>("label");
        QTest::newRow("recording") << true << false << Interval(42) << "Microphone is recording";
        QTest::newRow("recording, reduce motion")
            << true << true << Interval() << "Microphone is recording";
        QTest::newRow("not recording")
            << false << false << Interval() << "Microphone is not recording";
    }
    void meterMovesOnlyWhileRecording()
    {
        QFETCH(bool, active);
        QFETCH(bool, reduceMotion);
        QFETCH(Interval, interval);
        QFETCH(QString, label);
        const Waveform meter{.level = 0.4f, .active = active, .reduceMotion = reduceMotion};
        QCOMPARE(meter.redrawInterval(), interval);
        QCOMPARE(meter.accessibilityLabel(), label);
    }
};

QTEST_MAIN(TestReplyMark)
#include "tst_reply_mark.moc"
