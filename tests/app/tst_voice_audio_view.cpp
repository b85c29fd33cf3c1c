/*
 * Loads the voice player's QML view into a real engine over fake audio and a clock moved by hand,
 * then reads its named items to see what a user would see. A press travels from the button to the
 * VoicePlayback that VoicePlayers gave the view, and on to an output that shares AudioLog with the
 * test. ViewRig joins these parts and gathers QML warnings. Play requests wait for the event loop,
 * so runTasks has to follow a press before its result can be checked.
 */
#include "VoiceFakes.h"
#include "appearance/Fonts.h"
#include "voice/playback/VoicePlayback.h"
#include "voice/playback/VoicePlayers.h"

#include "ButtonKeys.h"
#include "TestClock.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using VorlaShell::VoicePlayback;
using VorlaShell::VoicePlayers;

namespace {

// A loader that returns 44 zero bytes at once, so a single loop turn takes a press all the way to
// playing.
const QString loadsBytes = QStringLiteral("(function () { return new ArrayBuffer(44); })");

void runTasks()
{
    QCoreApplication::processEvents();
}

// One player view over fake audio, with every QML warning kept.
struct ViewRig {
    // The order of these members matters. They are destroyed from the bottom up, so the view goes
    // before the engine and the players it was given, and the players go before the clock and the
    // log they were built on.
    VorlaTest::TestClock clock;
    VorlaTest::AudioLog log;
    VoicePlayers players{clock, VorlaTest::fakeOutputs(log)};
    QQmlEngine engine;
    QList<QQmlError> warnings;
    std::unique_ptr<QObject> view;

    explicit ViewRig(double seconds, const QString& loader = loadsBytes)
    {
        // Connected before the view is created, so warnings raised while it is being built are
        // kept as well.
        QObject::connect(&engine, &QQmlEngine::warnings, &engine,
                         [this](const QList<QQmlError>& more) { warnings += more; });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorla/VoiceAudioView.qml")));
        // Initial properties are set before creation completes, so the view starts with its
        // players, clip and loader in place.
        view.reset(component.createWithInitialProperties(
            {{"players", QVariant::fromValue<QObject*>(&players)},
             {"clipId", QStringLiteral("clip-a")},
             {"seconds", seconds},
             {"tint", QColor(0x112233)},
             {"load", QVariant::fromValue(engine.evaluate(loader))}}));
        // Compile errors stay with the component and are added by hand. If loading fails, view is
        // null, and the helpers below need a loaded view.
        warnings += component.errors();
    }

    // Searches the whole tree by objectName. The name has to exist, because visible, text and
    // press use the result directly.
    QObject* child(const char* name) const { return view->findChild<QObject*>(name); }
    VoicePlayback* playback() const { return view->property("playback").value<VoicePlayback*>(); }
    void press()
    {
        // Emits the button's signal itself, so neither the mouse nor the enabled state plays a
        // part.
        QMetaObject::invokeMethod(child("playPauseButton"), "clicked");
        runTasks();
    }
    bool visible(const char* name) const { return child(name)->property("visible").toBool(); }
    QString text(const char* name) const { return child(name)->property("text").toString(); }
};

} // namespace

class TestVoiceAudioView : public QObject {
    Q_OBJECT

private slots:
    // Fonts are registered once, before any view exists, because timeText compares the label's
    // width with its own measurement.
    void initTestCase() { VorlaShell::registerFonts(); }

    void loadsWithoutWarnings()
    {
        ViewRig rig(3.4);
        QVERIFY(rig.view);
        QVERIFY2(rig.warnings.isEmpty(), qPrintable(rig.warnings.value(0).toString()));
        QVERIFY(rig.playback());
        QCOMPARE(rig.text("playPauseButton"), QStringLiteral("Play voice message"));
        QVERIFY(rig.child("playPauseButton")->property("enabled").toBool());
        QVERIFY(rig.visible("playSymbol"));
        QVERIFY(!rig.visible("pauseSymbol"));
        QVERIFY(!rig.visible("spinner"));
        QVERIFY(!rig.visible("errorText"));
        QCOMPARE(rig.child("progressFill")->property("value").toDouble(), 0.0);
    }

    // Steps: "play" and "pause" press the button, "tick" lets the audio reach 1.25 s and the
    // position timer read it, "stop" stops the player.
    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s, never played") << 0.0 << 2.5 << "" << false << "";
        // Nothing has played yet, so the clip's own 3.4 s is shown, cut to 0:03. The audio's 2.5 s
        // is not known before a player has been made.
        QTest::newRow("3.4 s before playing") << 3.4 << 2.5 << "" << true << "0:03";
        QTest::newRow("playing at 1.25 s") << 3.4 << 2.5 << "play tick" << true << "0:01";
        QTest::newRow("paused at 1.25 s") << 3.4 << 2.5 << "play tick pause" << true << "0:01";
        QTest::newRow("playing from 0") << 3.4 << 2.5 << "play" << true << "0:00";
        // The longer of 3.4 and 65.2 s is 65.2 s, shown as 1:05 with the fraction cut off.
        QTest::newRow("stopped: the longer of clip and audio")
            << 3.4 << 65.2 << "play tick stop" << true << "1:05";
        // The clip claims 0 s, which hid the text in the first row. After one play the audio's 2.5
        // s is known and the text appears.
        QTest::newRow("0 s clip once played") << 0.0 << 2.5 << "play pause stop" << true << "0:02";
    }
    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(double, duration);
        QFETCH(QString, steps);
        QFETCH(bool, shown);
        QFETCH(QString, text);

        ViewRig rig(seconds);
        // Set before the steps, so the output made by the first press reports this length.
        rig.log.duration = duration;
        for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
            if (step == u"play" || step == u"pause") {
                rig.press();
            } else if (step == u"tick") {
                rig.log.time = 1.25;
                // Changing the log's time does nothing on screen by itself. The view follows when
                // the position timer, due after 100 ms, reads it.
                rig.clock.advance(100ms);
            } else {
                rig.playback()->stop();
            }
        }
        QCOMPARE(rig.visible("timeText"), shown);
        if (shown) {
            QCOMPARE(rig.text("timeText"), text);
            // Every digit as wide as the widest, whichever digits show.
            QFont font(QStringLiteral("Instrument Sans"));
            font.setPixelSize(10);
            const QFontMetricsF metrics(font);
            double digit = 0;
            for (QChar character : QStringLiteral("0123456789"))
                digit = std::max(digit, metrics.horizontalAdvance(character));
            // The shown texts all have the form 0:03, three digits and a colon. Giving each digit
            // the widest digit's room keeps the label from shifting as the time runs; less than a
            // pixel of difference is allowed.
            const double expected = 3 * digit + metrics.horizontalAdvance(u':');
            const double width = rig.child("timeText")->property("width").toDouble();
            QVERIFY2(qAbs(width - expected) < 1, qPrintable(QString::number(width)));
        }
        QVERIFY(rig.warnings.isEmpty());
    }

    void buttonFollowsThePlayer()
    {
        ViewRig rig(3.4);
        QObject* button = rig.child("playPauseButton");

        // Loading: a spinner, and the button cannot be pressed.
        VorlaTest::AudioLog& log = rig.log;
        std::function<void(VoicePlayback::Loaded)> answer;
        // Keeps the loader's callback instead of calling it, which holds the player in its loading
        // state until the test answers.
        rig.playback()->toggle([&answer](auto done) { answer = std::move(done); });
        runTasks();
        QVERIFY(rig.visible("spinner"));
        QVERIFY(!rig.visible("playSymbol"));
        QVERIFY(!button->property("enabled").toBool());

        // The answer takes effect within this call, so no loop turn is needed before the checks.
        answer(QByteArray("RIFF"));
        QVERIFY(!rig.visible("spinner"));
        QVERIFY(rig.visible("pauseSymbol"));
        QVERIFY(button->property("enabled").toBool());
        QCOMPARE(rig.text("playPauseButton"), QStringLiteral("Pause voice message"));

        log.time = 1.25;
        rig.clock.advance(100ms);
        // 1.25 s of the audio's 2.5 s is 0.5. The share is taken of the audio's length, not of the
        // 3.4 s given with the clip.
        QCOMPARE(rig.child("progressFill")->property("value").toDouble(), 0.5);

        rig.press(); // pause
        QCOMPARE(log.pauses, 1);
        QVERIFY(rig.visible("playSymbol"));
        QCOMPARE(rig.text("playPauseButton"), QStringLiteral("Play voice message"));
        // Pausing must leave the bar where it was.
        QCOMPARE(rig.child("progressFill")->property("value").toDouble(), 0.5);
        QVERIFY(rig.warnings.isEmpty());
    }

    // Play/pause is reached by Tab and read by what it does; Return, Enter, Space and a screen
    // reader's press play and then pause, as its click does.
    void playPauseTakesTheKeyboardAndAScreenReader_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        VorlaTest::addButtonWays("playPauseButton", true);
    }
    void playPauseTakesTheKeyboardAndAScreenReader()
    {
        QFETCH(int, key);
        QAccessible::setActive(true);
        // Accessibility is switched on for the whole process. The guard switches it off even when
        // a failed check leaves the function early.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        ViewRig rig(3.4);
        QQuickWindow window;
        auto* view = qobject_cast<QQuickItem*>(rig.view.get());
        QVERIFY(view);
        // This sets the visual parent, not the owner, so the rig still deletes the view. The
        // window is declared after the rig and is therefore destroyed first.
        view->setParentItem(window.contentItem());
        view->setWidth(300);
        window.resize(300, 60);
        window.show();
        window.requestActivate();
        // Key presses go to the active window, so tabbing before this point could miss the button.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* button = qobject_cast<QQuickItem*>(rig.child("playPauseButton"));
        QVERIFY(button);
        QVERIFY(VorlaTest::readAsButton(button, u"Play voice message"_qs));
        QVERIFY(VorlaTest::tabTo(window, button));
        QVERIFY(VorlaTest::setOff(window, button, key));
        runTasks();
        // Keeps the event loop turning until playback starts, which allows for ways of pressing
        // that need more than one turn.
        QTRY_VERIFY(rig.playback()->playing());
        QVERIFY(VorlaTest::readAsButton(button, u"Pause voice message"_qs));
        QVERIFY(VorlaTest::setOff(window, button, key));
        runTasks();
        QTRY_COMPARE(rig.log.pauses, 1);
        QVERIFY(!rig.playback()->playing());
        QVERIFY(rig.warnings.isEmpty());
    }

    void failureShowsUnderTheRow()
    {
        ViewRig rig(3.4, QStringLiteral("(function () { throw new Error('gone'); })"));
        rig.press();
        QVERIFY(rig.visible("errorText"));
        // The user sees the fixed text, not the loader's own 'gone', and the exception must not
        // turn up as a QML warning either.
        QCOMPARE(rig.text("errorText"), VoicePlayback::failureText.toString());
        QVERIFY(rig.visible("playSymbol"));
        QCOMPARE(rig.text("playPauseButton"), QStringLiteral("Play voice message"));
        QVERIFY(rig.warnings.isEmpty());
    }

    // A recycled view given another clip takes that clip's player; the old clip's audio stops.
    void anotherClipGetsAnotherPlayer()
    {
        ViewRig rig(3.4);
        rig.press();
        QPointer<VoicePlayback> first = rig.playback();
        QVERIFY(first->playing());

        // The view lets go of clip-a and takes clip-b. That gives one stop in the log and leaves
        // one player held.
        rig.view->setProperty("clipId", QStringLiteral("clip-b"));
        QVERIFY(rig.playback() != first.data());
        QVERIFY(rig.playback());
        QVERIFY(!rig.playback()->playing());
        QCOMPARE(rig.log.stops, 1);
        QCOMPARE(rig.players.count(), 1);
        QCOMPARE(rig.text("playPauseButton"), QStringLiteral("Play voice message"));
        // The dropped player is removed by a deferred delete, delivered here by hand. The guarded
        // pointer turns null once the object is really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(rig.warnings.isEmpty());
    }

    void leavingTheScreenStopsTheAudio()
    {
        ViewRig rig(3.4);
        rig.press();
        QVERIFY(rig.playback()->playing());
        // Destroying the view is what releases its player. The VoicePlayers object lives on in the
        // rig, so its count can still be read.
        rig.view.reset();
        QCOMPARE(rig.log.stops, 1);
        QCOMPARE(rig.players.count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rig.log.alive, 0);
        // A position timer left on the clock would still be pending here.
        QCOMPARE(rig.clock.pendingCount(), 0);
        QVERIFY(rig.warnings.isEmpty());
    }
};

QTEST_MAIN(TestVoiceAudioView)
#include "tst_voice_audio_view.moc"
