#include "notch/ReplyMark.h"
#include "notch/Waveform.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace VorlaShell;
using Interval = std::optional<VorlaCore::Clock::Duration>;

namespace {

const QDateTime cueStart(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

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

QTEST_GUILESS_MAIN(TestReplyMark)
#include "tst_reply_mark.moc"
