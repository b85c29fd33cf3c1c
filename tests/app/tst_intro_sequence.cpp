#include "ShellModelFixture.h"

#include "model/Onboarding.h"
#include "onboarding/IntroSequence.h"
#include "onboarding/TourPlacement.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace VorlaShell;
using namespace std::chrono_literals;
using NotchGeometry::DockEdge;

namespace {

// The six flags and the tour's intro, as one word per flag that is on.
QString flags(const IntroSequence& s, const Onboarding& tour)
{
    QStringList on;
    if (s.dravIn())
        on << u"drav"_qs;
    if (s.markShown())
        on << u"mark"_qs;
    if (s.vorlaLocked())
        on << u"locked"_qs;
    if (s.lineShown())
        on << u"line"_qs;
    if (s.markFlying())
        on << u"flying"_qs;
    if (s.cardShown())
        on << u"card"_qs;
    if (tour.introDone())
        on << u"done"_qs;
    return on.join(u' ');
}

// A running tour on the panel model with its intro, not yet started.
struct Intro {
    VorlaTest::ShellModelFixture f;
    QPointer<Onboarding> tour;
    std::unique_ptr<IntroSequence> sequence = std::make_unique<IntroSequence>();
    int cues = 0;

    explicit Intro(bool reduceMotion)
    {
        f.model->startOnboarding();
        tour = f.model->onboarding();
        sequence->setOnboarding(tour);
        sequence->setNotchModel(f.model.get());
        sequence->setReduceMotion(reduceMotion);
        QObject::connect(f.model.get(), &NotchModel::replyCueStartedChanged, f.model.get(), [this] {
            if (f.model->replyCueStarted())
                ++cues;
        });
    }
    // Time since the start of the intro.
    void at(std::chrono::milliseconds t) { f.clock.advance(t - f.clock.elapsed()); }
};

} // namespace

class TestIntroSequence : public QObject {
    Q_OBJECT

private slots:
    // The whole script: each flag at its time, the cue once just before the intro ends, the
    // mark gone 0.7 s after the card came in.
    void wholeScript_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start") << 0 << u"drav"_qs;
        QTest::newRow("before the mark") << 1599 << u"drav"_qs;
        QTest::newRow("mark") << 1600 << u"drav mark"_qs;
        QTest::newRow("locked") << 1850 << u"drav mark locked"_qs;
        QTest::newRow("tagline") << 2700 << u"drav mark locked line"_qs;
        QTest::newRow("flight") << 4400 << u"drav mark locked line flying"_qs;
        QTest::newRow("before landing") << 5049 << u"drav mark locked line flying"_qs;
        QTest::newRow("card") << 5050 << u"drav mark locked line flying card done"_qs;
        QTest::newRow("mark gone") << 5750 << u"drav mark locked line card done"_qs;
    }
    void wholeScript()
    {
        QFETCH(int, ms);
        QFETCH(QString, expected);
        Intro i(false);
        i.sequence->start();
        i.at(std::chrono::milliseconds(ms));
        QCOMPARE(flags(*i.sequence, *i.tour), expected);
        QCOMPARE(i.cues, ms >= 5050 ? 1 : 0);
        if (ms >= 5050)
            QCOMPARE(*i.f.model->replyCueStarted(), i.f.clock.now().addMSecs(5050 - ms));
        i.at(10s);
        QCOMPARE(i.cues, 1);
        QCOMPARE(i.f.clock.pendingCount(), 0);
    }

    // Cut short by a click or an opened chat: before the flight there is no flight and no cue;
    // during it the card comes in at once and the cue still plays once.
    void cutShort_data()
    {
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<bool>("byChat");
        QTest::addColumn<int>("cues");
        QTest::addColumn<QString>("atCut");
        QTest::newRow("click in the reveal") << 100 << false << 0 << u"drav card done"_qs;
        QTest::newRow("chat in the tagline")
            << 3000 << true << 0 << u"drav mark locked line card done"_qs;
        QTest::newRow("click in the flight")
            << 4600 << false << 1 << u"drav mark locked line flying card done"_qs;
    }
    void cutShort()
    {
        QFETCH(int, cutAt);
        QFETCH(bool, byChat);
        QFETCH(int, cues);
        QFETCH(QString, atCut);
        Intro i(false);
        i.sequence->start();
        i.at(std::chrono::milliseconds(cutAt));
        QSignalSpy cards(i.sequence.get(), &IntroSequence::cardShownChanged);
        if (byChat)
            i.f.model->openChat();
        else
            i.sequence->canvasClicked();
        QCOMPARE(flags(*i.sequence, *i.tour), atCut);
        QVERIFY(i.f.log.opens.isEmpty());
        i.at(std::chrono::milliseconds(cutAt + 700));
        QVERIFY(!i.sequence->markFlying());
        i.at(10s);
        QCOMPARE(i.cues, cues);
        QVERIFY(!i.sequence->markFlying());
        // Later clicks reveal nothing again.
        i.sequence->canvasClicked();
        QCOMPARE(cards.count(), 1);
    }

    // Under reduce motion: everything at once, the card at 1.7 s, no flight and no cue.
    void reduceMotion()
    {
        Intro i(true);
        i.sequence->start();
        QCOMPARE(flags(*i.sequence, *i.tour), u"drav mark locked line"_qs);
        i.at(1699ms);
        QVERIFY(!i.tour->introDone());
        i.at(1700ms);
        QCOMPARE(flags(*i.sequence, *i.tour), u"drav mark locked line card done"_qs);
        i.at(10s);
        QCOMPARE(i.cues, 0);
        QVERIFY(!i.f.model->replyCueStarted());
    }

    // The cue plays only for the tour the panel still holds, and only while the canvas lives.
    void cueNeverForAGoneTour_data()
    {
        QTest::addColumn<bool>("dropTour");
        QTest::newRow("tour finished during the flight") << true;
        QTest::newRow("canvas gone during the flight") << false;
    }
    void cueNeverForAGoneTour()
    {
        QFETCH(bool, dropTour);
        Intro i(false);
        i.sequence->start();
        i.at(4500ms);
        QVERIFY(i.sequence->markFlying());
        if (dropTour) {
            i.tour->setIntroDone(true);
            i.tour->finish();
            QCOMPARE(i.f.model->onboarding(), nullptr);
        } else {
            i.sequence.reset();
        }
        // The finish opened the chat, which cleared any cue; none may come after.
        const int before = i.cues;
        i.at(10s);
        QCOMPARE(i.cues, before);
        QVERIFY(!i.f.model->replyCueStarted());
    }

    void startsOnce()
    {
        Intro i(false);
        i.sequence->start();
        i.at(1s);
        i.sequence->start();
        i.at(1600ms);
        QVERIFY(i.sequence->markShown());
        i.at(10s);
        QCOMPARE(i.cues, 1);
    }

    // -- Where the tour window goes and where the mark lands ------------------------------

    void placement_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("notch");
        QTest::addColumn<QRectF>("panel");
        QTest::addColumn<QList<QRectF>>("screens");
        QTest::addColumn<QRectF>("main");
        QTest::addColumn<bool>("hasMain");
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QPointF>("landing");
        const QRectF a(0, 0, 1512, 982);
        const QRectF b(1512, 100, 1920, 1080);
        // A top pill on screen a without a notch (top inset 28), its top on the screen's top.
        const QRectF top(664, 950, 184, 32);
        QTest::newRow("top, no notch") << int(DockEdge::Top) << false << top << QList<QRectF>{a}
                                       << a << true << a << QPointF(664 + 46, 14);
        // With a 200-point camera housing the pill is 360 wide; the left ear is 80 wide.
        QTest::newRow("top, notch") << int(DockEdge::Top) << true << QRectF(576, 954, 360, 28)
                                    << QList<QRectF>{a} << a << true << a << QPointF(576 + 40, 12);
        // Right dock: the centre of the 44 × 96 pill, from the screen's top left.
        QTest::newRow("right") << int(DockEdge::Right) << false << QRectF(1468, 400, 44, 96)
                               << QList<QRectF>{a} << a << true << a << QPointF(1490, 982 - 448);
        QTest::newRow("second screen")
            << int(DockEdge::Top) << false << QRectF(2380, 1152, 184, 28) << QList<QRectF>{a, b}
            << a << true << b << QPointF(2380 - 1512 + 46, 14);
        QTest::newRow("no screen meets the panel, main screen")
            << int(DockEdge::Top) << false << QRectF(5000, 5000, 184, 28) << QList<QRectF>{b} << a
            << true << a << QPointF(5000 + 46, 982 - 5028 + 14);
        QTest::newRow("no screen at all")
            << int(DockEdge::Top) << false << top << QList<QRectF>{} << QRectF() << false
            << QRectF(0, 0, 1512, 982) << QPointF(664 + 46, 14);
    }
    void placement()
    {
        QFETCH(int, edge);
        QFETCH(bool, notch);
        QFETCH(QRectF, panel);
        QFETCH(QList<QRectF>, screens);
        QFETCH(QRectF, main);
        QFETCH(bool, hasMain);
        QFETCH(QRectF, screen);
        QFETCH(QPointF, landing);
        // With a notch: a 24-point top inset and a 200-point camera housing.
        const QRectF frame(0, 0, 1512, 982);
        const NotchGeometry::NotchGeometry geometry =
            notch
                ? NotchGeometry::NotchGeometry(frame, std::nullopt, 24, QRectF(0, 958, 656, 24),
                                               QRectF(856, 958, 656, 24))
                : NotchGeometry::NotchGeometry(frame, std::nullopt, 24, std::nullopt, std::nullopt);
        QCOMPARE(geometry.hasNotch(), notch);
        if (notch)
            QCOMPARE(geometry.cameraWidth(), 200.0);
        const TourPlacement p =
            TourPlacement::place(DockEdge(edge), geometry, panel, screens,
                                 hasMain ? std::optional<QRectF>(main) : std::nullopt);
        QCOMPARE(p.screen, screen);
        QCOMPARE(p.landing, landing);
    }

    // With the model's own resting frame: the landing y in Qt's frame is
    // R.top − S.top + topInset / 2.
    void placementFromTheModel()
    {
        VorlaTest::ShellModelFixture f;
        const QRectF screen(0, 0, 1512, 982);
        f.model->setGeometry(
            NotchGeometry::NotchGeometry(screen, std::nullopt, 0, std::nullopt, std::nullopt));
        const QRectF r = f.model->panelFrame(f.model->geometry().closedSize(f.model->dockEdge()));
        const TourPlacement p =
            TourPlacement::place(f.model->dockEdge(), f.model->geometry(), r, {screen}, screen);
        const double rTopDown = screen.bottom() - r.bottom();
        QCOMPARE(p.landing.y(), rTopDown - 0 + f.model->geometry().topInset() / 2);
        QCOMPARE(p.landing.x(), r.left() + 46);
    }
};

QTEST_MAIN(TestIntroSequence)
#include "tst_intro_sequence.moc"
