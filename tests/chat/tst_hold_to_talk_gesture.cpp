#include "input/HoldToTalkGesture.h"

#include <QTest>

using namespace RorUdad;
using Event = HoldToTalkGesture::Event;
using Time = HoldToTalkGesture::Time;

namespace {

enum Keys { None = 0, Ctrl = 1, Super = 2, Other = 4, Chord = Ctrl | Super };

constexpr qint64 noKeyYet = -1'000'000;

struct Sample {
    qint64 now;
    int keys;
    qint64 lastKeyDown = noKeyYet;
};
using Samples = QList<Sample>;

// The poll's samples every 30 ms from `from` to `to`, both included.
Samples every30(qint64 from, qint64 to, int keys, qint64 lastKeyDown = noKeyYet)
{
    Samples samples;
    for (qint64 t = from; t <= to; t += 30)
        samples.append({t, keys, lastKeyDown});
    return samples;
}

QString eventName(Event event)
{
    switch (event) {
    case Event::Began:
        return QStringLiteral("began");
    case Event::Ended:
        return QStringLiteral("ended");
    case Event::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("?");
}

// The four states the flags can form; anything else is a broken gesture.
QString stateName(const HoldToTalkGesture& g)
{
    if (!g.latched() && !g.active())
        return g.armedAt() ? QStringLiteral("arming") : QStringLiteral("idle");
    if (g.latched() && !g.armedAt())
        return g.active() ? QStringLiteral("talking") : QStringLiteral("blocked");
    return QStringLiteral("invalid");
}

std::optional<Event> feed(HoldToTalkGesture& g, const Sample& s)
{
    return g.update(s.keys & Ctrl, s.keys & Super, s.keys & Other, Time(s.lastKeyDown),
                    Time(s.now));
}

// Each event as "name@time".
QStringList run(HoldToTalkGesture& g, const Samples& samples)
{
    QStringList events;
    for (const Sample& s : samples) {
        if (auto event = feed(g, s))
            events.append(eventName(*event) + u'@' + QString::number(s.now));
    }
    return events;
}

} // namespace

Q_DECLARE_METATYPE(Samples)

class TestHoldToTalkGesture : public QObject {
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("state");

        QTest::newRow("hold, then release both") << every30(0, 300, Chord) + Samples{{330, None}}
                                                 << QStringList{"began@270", "ended@330"} << "idle";
        QTest::newRow("exactly 250 ms after arming")
            << Samples{{0, Chord}, {250, Chord}} << QStringList{"began@250"} << "talking";
        QTest::newRow("249 ms after arming")
            << Samples{{0, Chord}, {249, Chord}} << QStringList{} << "arming";
        QTest::newRow("Ctrl first, then Super")
            << Samples{{0, None}, {30, Ctrl}, {60, Ctrl}} + every30(90, 360, Chord)
            << QStringList{"began@360"} << "talking";
        QTest::newRow("Super alone") << every30(0, 600, Super) << QStringList{} << "idle";
        QTest::newRow("Ctrl alone") << every30(0, 600, Ctrl) << QStringList{} << "idle";
        QTest::newRow("one key let go while arming starts over")
            << Samples{{0, Chord}, {30, Chord}, {60, Ctrl}} + every30(90, 360, Chord)
            << QStringList{"began@360"} << "talking";
        QTest::newRow("both keys let go while arming")
            << Samples{{0, Chord}, {120, None}} + every30(150, 420, Chord)
            << QStringList{"began@420"} << "talking";

        // An ordinary shortcut such as Ctrl+Super+F.
        QTest::newRow("key pressed while holding the chord")
            << every30(0, 60, Chord) + every30(90, 600, Chord, 75) << QStringList{} << "blocked";
        QTest::newRow("blocked until both keys are up, then a hold works")
            << every30(0, 60, Chord) + every30(90, 600, Chord, 75) + Samples{{630, Ctrl, 75}} +
                   every30(660, 900, Chord, 75) + Samples{{930, None, 75}} +
                   every30(960, 1230, Chord, 75)
            << QStringList{"began@1230"} << "talking";
        QTest::newRow("key pressed just before the chord was noticed")
            << Samples{{0, None}, {30, Chord, 20}} + every30(60, 600, Chord, 20) << QStringList{}
            << "blocked";
        QTest::newRow("key pressed before the sample ahead of the chord")
            << Samples{{0, None, -10}} + every30(30, 300, Chord, -10) << QStringList{"began@300"}
            << "talking";
        QTest::newRow("Shift held with the chord")
            << every30(0, 600, Chord | Other) << QStringList{} << "blocked";
        QTest::newRow("Shift let go, chord still held")
            << every30(0, 60, Chord | Other) + every30(90, 600, Chord) << QStringList{}
            << "blocked";
        QTest::newRow("Shift alone") << every30(0, 600, Other) << QStringList{} << "idle";
        QTest::newRow("Shift alone, then the chord")
            << every30(0, 60, Other) + every30(90, 360, Chord) << QStringList{"began@360"}
            << "talking";

        QTest::newRow("Shift while talking")
            << every30(0, 270, Chord) + Samples{{300, Chord | Other}} + every30(330, 900, Chord)
            << QStringList{"began@270", "cancelled@300"} << "blocked";
        QTest::newRow("Shift while talking, then both keys up")
            << every30(0, 270, Chord) + Samples{{300, Chord | Other}, {330, None}}
            << QStringList{"began@270", "cancelled@300"} << "idle";
        QTest::newRow("key pressed while talking")
            << every30(0, 270, Chord) + every30(300, 600, Chord, 290)
            << QStringList{"began@270", "cancelled@300"} << "blocked";
        QTest::newRow("key pressed between the last sample and the release")
            << every30(0, 300, Chord) + Samples{{330, None, 320}}
            << QStringList{"began@270", "cancelled@330"} << "blocked";
        QTest::newRow("one key let go while talking")
            << every30(0, 270, Chord) + Samples{{300, Ctrl}} + every30(330, 900, Chord)
            << QStringList{"began@270", "ended@300"} << "blocked";
        QTest::newRow("one key let go, then both up, then a new hold")
            << every30(0, 270, Chord) + Samples{{300, Super}, {330, None}} +
                   every30(360, 630, Chord)
            << QStringList{"began@270", "ended@300", "began@630"} << "talking";

        QTest::newRow("repeated times while arming and talking")
            << Samples{{0, Chord},   {0, Chord},  {0, Chord}, {250, Chord},
                       {250, Chord}, {250, None}, {250, None}}
            << QStringList{"began@250", "ended@250"} << "idle";
        QTest::newRow("repeated time as the chord is first seen")
            << Samples{{0, None}, {0, Chord}, {0, Chord}, {250, Chord}} << QStringList{"began@250"}
            << "talking";
        QTest::newRow("key press at the very time the chord starts counts")
            << Samples{{0, None}, {0, Chord, 0}, {250, Chord, 0}} << QStringList{} << "blocked";
    }
    void sequences()
    {
        QFETCH(Samples, samples);
        HoldToTalkGesture gesture;
        QTEST(run(gesture, samples), "events");
        QTEST(stateName(gesture), "state");
    }

    void initialValue()
    {
        const HoldToTalkGesture gesture;
        QVERIFY(!gesture.latched());
        QVERIFY(!gesture.active());
        QVERIFY(!gesture.armedAt());
        QVERIFY(!gesture.chordStart());
        QVERIFY(!gesture.previousSample());
    }

    void firstSampleArmsAtItsOwnTime()
    {
        HoldToTalkGesture gesture;
        QCOMPARE(feed(gesture, {1000, Chord}), std::optional<Event>());
        QCOMPARE(gesture.chordStart(), std::optional(Time(1000)));
        QCOMPARE(gesture.armedAt(), std::optional(Time(1000)));
        QCOMPARE(gesture.previousSample(), std::optional(Time(1000)));
    }

    void chordStartsAtTheSampleBeforeTheFirstChordKey()
    {
        HoldToTalkGesture gesture;
        QVERIFY(!feed(gesture, {1000, None}));
        QVERIFY(!feed(gesture, {1030, Ctrl}));
        QCOMPARE(gesture.chordStart(), std::optional(Time(1000)));
        QVERIFY(!gesture.armedAt());
        QVERIFY(!feed(gesture, {1060, Chord}));
        QCOMPARE(gesture.chordStart(), std::optional(Time(1000)));
        QCOMPARE(gesture.armedAt(), std::optional(Time(1060)));
        QVERIFY(!feed(gesture, {1090, None}));
        QVERIFY(!gesture.chordStart());
        QVERIFY(!gesture.armedAt());
        QCOMPARE(gesture, [] {
            HoldToTalkGesture idle;
            (void)idle.update(false, false, false, Time(noKeyYet), Time(1090));
            return idle;
        }());
    }
};

QTEST_GUILESS_MAIN(TestHoldToTalkGesture)
#include "tst_hold_to_talk_gesture.moc"
