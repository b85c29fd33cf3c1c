#include "TestClock.h"

#include "config/Settings.h"
#include "model/Onboarding.h"
#include "onboarding/TourStageFrame.h"
#include "onboarding/TourStageMath.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace VorlaShell;
using namespace VorlaShell::TourStageMath;
using namespace std::chrono_literals;
using Step = Onboarding::Step;

class TestTourStage : public QObject {
    Q_OBJECT

private slots:
    // t counts from 1 January 2001 in a double, to the millisecond; reduce motion stills it.
    void time()
    {
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(TourStageMath::time(reference, false), 0.0);
        const QDateTime now(QDate(2025, 3, 1), QTime(10, 0, 0, 125), Qt::UTC);
        const double t = TourStageMath::time(now, false);
        QCOMPARE(t, static_cast<double>(reference.msecsTo(now)) / 1000.0);
        // A float would lose the milliseconds of a value near 7.6e8.
        QCOMPARE(t - std::floor(t), 0.125);
        QCOMPARE(TourStageMath::time(now, true), 1.6);
    }

    void pictures_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("done");
        const int mini = int(Picture::MiniScreen);
        QTest::newRow("open") << Step::Open << -1 << mini << int(MiniMode::Open) << false;
        QTest::newRow("open done") << Step::Open << 0 << mini << int(MiniMode::Open) << true;
        QTest::newRow("talk done") << Step::Talk << 1 << int(Picture::Talk) << 0 << true;
        QTest::newRow("move, open done") << Step::Move << 0 << mini << int(MiniMode::Move) << false;
        QTest::newRow("move done") << Step::Move << 2 << mini << int(MiniMode::Move) << true;
        QTest::newRow("sizes never done")
            << Step::Sizes << 3 << mini << int(MiniMode::Sizes) << false;
        QTest::newRow("ready") << Step::Ready << -1 << int(Picture::Keys) << 0 << false;
    }
    void pictures()
    {
        QFETCH(Step, step);
        QFETCH(int, succeeded);
        QFETCH(int, picture);
        QFETCH(int, mode);
        QFETCH(bool, done);
        const StagePicture p = TourStageMath::picture(step, Onboarding::stepFromValue(succeeded));
        QCOMPARE(int(p.picture), picture);
        if (p.picture == Picture::MiniScreen)
            QCOMPARE(int(p.mode), mode);
        QCOMPARE(p.done, done);
    }

    void openLoop_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<double>("pointerOpacity");
        QTest::addColumn<double>("markScale");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<double>("panelOpacity");
        QTest::newRow("start") << 0.0 << QPointF(240, 150) << false << 1.0 << 1.0 << QSizeF(76, 16)
                               << 0.0;
        QTest::newRow("pulse and press")
            << 1.1 << QPointF(150, 10) << true << 1.0 << 1.35 << QSizeF(76, 16) << 0.0;
        QTest::newRow("open") << 1.5 << QPointF(150, 10) << false << 1.0 << 1.0 << QSizeF(180, 126)
                              << 1.0;
        QTest::newRow("pointer gone")
            << 2.5 << QPointF(150, 10) << false << 0.0 << 1.0 << QSizeF(180, 126) << 1.0;
        QTest::newRow("reduce motion")
            << 1.6 << QPointF(150, 10) << false << 1.0 << 1.0 << QSizeF(180, 126) << 1.0;
        QTest::newRow("next loop")
            << 3.0 * 253000000 << QPointF(240, 150) << false << 1.0 << 1.0 << QSizeF(76, 16) << 0.0;
    }
    void openLoop()
    {
        QFETCH(double, t);
        QFETCH(QPointF, pointer);
        QFETCH(bool, pressed);
        QFETCH(double, pointerOpacity);
        QFETCH(double, markScale);
        QFETCH(QSizeF, panel);
        QFETCH(double, panelOpacity);
        const OpenFrame f = openFrame(t);
        QCOMPARE(f.pointer, pointer);
        QCOMPARE(f.pressed, pressed);
        QCOMPARE(f.pointerOpacity, pointerOpacity);
        QCOMPARE(f.markScale, markScale);
        QCOMPARE(f.panel, panel);
        QCOMPARE(f.panelOpacity, panelOpacity);
    }

    void moveLoop_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("pill");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<double>("pointerOpacity");
        QTest::newRow("resting") << 0.2 << QPointF(160, 8) << QSizeF(76, 16) << QPointF(166, 18)
                                 << false << 1.0;
        QTest::newRow("halfway") << 1.0 << QPointF(236, 54) << QSizeF(46, 38) << QPointF(242, 64)
                                 << true << 1.0;
        QTest::newRow("reduce motion")
            << 1.6 << QPointF(312, 100) << QSizeF(16, 60) << QPointF(318, 110) << false << 1.0;
        QTest::newRow("back on top")
            << 2.5 << QPointF(160, 8) << QSizeF(76, 16) << QPointF(166, 18) << false << 0.0;
    }
    void moveLoop()
    {
        QFETCH(double, t);
        QFETCH(QPointF, pill);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, pointer);
        QFETCH(bool, pressed);
        QFETCH(double, pointerOpacity);
        const MoveFrame f = moveFrame(t);
        QCOMPARE(f.pillCenter, pill);
        QCOMPARE(f.pill, size);
        QCOMPARE(f.pointer, pointer);
        QCOMPARE(f.pressed, pressed);
        QCOMPARE(f.pointerOpacity, pointerOpacity);
    }

    void sizesLoop_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("index");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("pill");
        QTest::newRow("compact") << 1.49 << 0 << QSizeF(92, 92) << 0.0 << true;
        QTest::newRow("large") << 1.5 << 1 << QSizeF(170, 126) << 0.0 << true;
        QTest::newRow("reduce motion") << 1.6 << 1 << QSizeF(170, 126) << 0.0 << true;
        QTest::newRow("full") << 3.0 << 2 << QSizeF(300, 150) << 10.0 << false;
        QTest::newRow("still full") << 4.49 << 2 << QSizeF(300, 150) << 10.0 << false;
        QTest::newRow("next loop") << 4.5 << 0 << QSizeF(92, 92) << 0.0 << true;
    }
    void sizesLoop()
    {
        QFETCH(double, t);
        QFETCH(int, index);
        QFETCH(QSizeF, panel);
        QFETCH(double, top);
        QFETCH(bool, pill);
        const SizesFrame f = sizesFrame(t);
        QCOMPARE(f.index, index);
        QCOMPARE(f.panel, panel);
        QCOMPARE(f.topSpace, top);
        QCOMPARE(f.pillShown, pill);
    }

    // Resting bars stay between 13 and 34 points; a counted hold lets them reach 56.
    void waveform()
    {
        double restMin = 1e9, restMax = 0, holdMin = 1e9, holdMax = 0;
        for (double t = 0; t < 20; t += 0.013) {
            for (const double h : barHeights(t, false)) {
                restMin = std::min(restMin, h);
                restMax = std::max(restMax, h);
            }
            for (const double h : barHeights(t, true)) {
                holdMin = std::min(holdMin, h);
                holdMax = std::max(holdMax, h);
            }
        }
        QVERIFY(restMin >= 13 && restMax <= 34.3);
        QVERIFY(restMax > 33);
        QVERIFY(holdMin >= 12 - 1e-9);
        QVERIFY(holdMax > 54 && holdMax <= 56);
        // Bar 0 at t = 0 at rest: level (0 + 1.2)(1 × 0.21)/2.2 + 0.14.
        QCOMPARE(barHeights(0, false)[0], 6 + 50 * (1.2 * 0.21 / 2.2 + 0.14));
    }

    void readyBlink_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("blink");
        QTest::newRow("start") << 0.0 << false << true;
        QTest::newRow("just down") << 0.219 << false << true;
        QTest::newRow("up") << 0.22 << false << false;
        QTest::newRow("next beat") << 1.81 << false << true;
        QTest::newRow("reduce motion") << 1.6 << true << false;
    }
    void readyBlink()
    {
        QFETCH(double, t);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, blink);
        QCOMPARE(TourStageMath::readyBlink(t, reduceMotion), blink);
    }

    void keys_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("super");
        QTest::newRow("none") << int(Qt::NoModifier) << false << false;
        QTest::newRow("control alone") << int(Qt::ControlModifier) << true << false;
        QTest::newRow("super") << int(Qt::MetaModifier) << false << true;
        QTest::newRow("both and shift")
            << int(Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier) << true << true;
        QTest::newRow("alt is not super") << int(Qt::AltModifier) << false << false;
    }
    void keys()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, control);
        QFETCH(bool, super);
        const TalkKeys k = talkKeys(Qt::KeyboardModifiers::fromInt(modifiers));
        QCOMPARE(k.control, control);
        QCOMPARE(k.super, super);
    }

    // The frame clock ticks at most 30 times a second and only while shown; reduce motion
    // stills it on t = 1.6; the keys are read only in the talk step.
    void frameClock_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<int>("redrawsPerSecond");
        QTest::newRow("shown") << true << false << 29;
        QTest::newRow("hidden") << false << false << 0;
        QTest::newRow("reduce motion") << true << true << 0;
    }
    void frameClock()
    {
        QFETCH(bool, shown);
        QFETCH(bool, reduceMotion);
        QFETCH(int, redrawsPerSecond);
        QTemporaryDir dir;
        VorlaCore::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        VorlaTest::TestClock clock;
        Onboarding tour(clock, settings);
        TourStageFrame frame;
        int reads = 0;
        frame.setModifierSource([&reads] {
            ++reads;
            return Qt::KeyboardModifiers(Qt::ControlModifier);
        });
        frame.setReduceMotion(reduceMotion);
        frame.setOnboarding(&tour);
        frame.setShown(shown);
        QCOMPARE(reads, 0);
        const int before = frame.redraws();
        const QDateTime start = clock.now();
        clock.advance(1s);
        QCOMPARE(frame.redraws() - before, redrawsPerSecond);
        // The last frame drawn: the 29th tick, 986 ms in, or the first one.
        const double expected =
            reduceMotion ? 1.6 : TourStageMath::time(start.addMSecs(34 * redrawsPerSecond), false);
        QCOMPARE(frame.frame().value(u"t"_qs).toDouble(), expected);

        frame.setStep(int(Step::Talk));
        QVERIFY(reads > 0);
        QCOMPARE(frame.frame().value(u"controlDown"_qs).toBool(), true);
        QCOMPARE(frame.frame().value(u"superDown"_qs).toBool(), false);
        tour.setHolding(true);
        QCOMPARE(frame.frame().value(u"holding"_qs).toBool(), true);
        frame.setShown(false);
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_MAIN(TestTourStage)
#include "tst_tour_stage.moc"
