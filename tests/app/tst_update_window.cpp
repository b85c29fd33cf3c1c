/*
 * Drives the update window through its phases and checks what a member sees and can do in it. A
 * test calls the fixture's framework as the updater would (a check starts, an item is found, a
 * download runs), then finds the window's items by object name and compares their text, visibility
 * and size. Button presses travel the other way and are read back from framework.choices. Each
 * test builds its own fixture, so no phase carries over; only the registered fonts are shared.
 * Checks that depend on layout or focus first wait for the window to be exposed or active.
 */
#include "appearance/Fonts.h"
#include "updates/AppUpdates.h"
#include "updates/UpdateWindowPlacement.h"

#include "ButtonKeys.h"
#include "UpdatesFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace VorlaShell;
using VorlaTest::feedItem;
using VorlaTest::UpdatesFixture;
using Script = std::function<void(UpdatesFixture&)>;

namespace {

// Searches the window's object tree. Gives null both when no window is open and when no item has
// the name, so callers that use the item directly check it first.
QQuickItem* item(const UpdatesFixture& f, const char* name)
{
    return f.updates->window()
               ? f.updates->window()->findChild<QQuickItem*>(QString::fromLatin1(name))
               : nullptr;
}

QString text(const UpdatesFixture& f, const char* name)
{
    QQuickItem* i = item(f, name);
    // The marker keeps a missing item apart from an empty text, and a comparison then fails with a
    // readable value instead of a crash.
    return i ? i->property("text").toString() : u"<missing>"_qs;
}

// A button's label as the member sees it: empty when the button is hidden.
QString button(const UpdatesFixture& f, const char* name)
{
    QQuickItem* i = item(f, name);
    if (!i)
        return u"<missing>"_qs;
    // isVisible() is also false when a parent item is hidden, so a button inside a hidden group
    // reads as empty too.
    return i->isVisible() ? i->property("text").toString() : QString();
}

// Items by name through the visual tree, where a repeater's rows live.
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    // Goes depth first and searches below a match as well. Matches are added to found, which is
    // not cleared here, so callers pass an empty list.
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        collect(child, name, found);
    }
}

} // namespace

// Lets a std::function be a column in a test table. The macro has to stand outside any namespace
// and before the first use of the type as a column.
Q_DECLARE_METATYPE(Script)

class TestUpdateWindow : public QObject {
    Q_OBJECT

private slots:
    // The views' own fonts, as the program registers them: the digits' widths are the font's.
    void initTestCase() { registerFonts(); }

    // Qt Test calls this before each test function, and the warning pattern holds only for the one
    // under way, so it has to be set again each time.
    void init()
    {
        // A broken binding or a missing type in the views fails the test.
        QTest::failOnWarning(QRegularExpression(u"qrc:/Vorla/"_qs));
    }

    // The window as it first appears: its size, title and place, and how long it takes.
    void window()
    {
        UpdatesFixture f;
        QElapsedTimer timer;
        // Started before the check, so the time covers creating the window as well as showing it.
        // It is only logged: a slow machine fails nothing.
        timer.start();
        f.framework.memberCheckStarts();
        QQuickWindow* w = f.updates->window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        qInfo("Update window shown in %lld ms", timer.elapsed());
        QCOMPARE(w->title(), u"Update Vorla AI"_qs);
        QCOMPARE(w->size(), QSize(440, 580));
        QCOMPARE(w->minimumSize(), QSize(440, 580));
        // Minimum and maximum equal the size, which is what keeps the member from resizing the
        // window.
        QCOMPARE(w->maximumSize(), QSize(440, 580));
        QVERIFY(!(w->flags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(w->flags() & Qt::WindowCloseButtonHint);
        QScreen* screen = w->screen();
        QVERIFY(screen);
        // The place is worked out from the available geometry, the part of the screen that panels
        // and docks leave free.
        QCOMPARE(w->position(),
                 UpdateWindowPlacement::origin(screen->availableGeometry(), QSize(440, 580)));
        // Shown again: the same window, still in place.
        f.updates->showUpdateWindow();
        // Compares pointers: a second window of the same look would fail.
        QCOMPARE(f.updates->window(), w);
    }

    // Behind the content, the tour's drifting morning wash: it drifts while the window shows,
    // and keeps still under reduce motion (at opening or turned on later) and while hidden.
    void backdropIsTheDriftingWash_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void backdropIsTheDriftingWash()
    {
        QFETCH(bool, reduceMotion);
        UpdatesFixture f;
        // Set before the window exists, which covers reduce motion at opening; the change while
        // the window is open follows further down.
        f.accessibility.setReduceMotion(reduceMotion);
        f.framework.memberCheckStarts();
        QQuickWindow* w = f.updates->window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QQuickItem* backdrop = item(f, "backdrop");
        QVERIFY(backdrop);
        // The class name of a type written in QML can carry a generated suffix, so only its
        // beginning is compared.
        QVERIFY(
            QString::fromLatin1(backdrop->metaObject()->className()).startsWith(u"DriftingDrav"));
        QCOMPARE(backdrop->property("background").toString(), u"morning"_qs);
        QCOMPARE(backdrop->size(), QSizeF(440, 580));
        // At the back: every other item is drawn over it.
        QCOMPARE(w->contentItem()->childItems().first(), backdrop);

        // Counts the ellipses whose animation is running. An ellipse without an animation counts
        // as still, so the 4 expected below also proves that all four have one.
        const auto drifting = [&] {
            int running = 0;
            for (QQuickItem* ellipse : backdrop->childItems()) {
                if (!ellipse->objectName().startsWith(u"ellipse"))
                    continue;
                auto* animation = ellipse->property("animation").value<QObject*>();
                running += animation && animation->property("running").toBool() ? 1 : 0;
            }
            return running;
        };
        QCOMPARE(drifting(), reduceMotion ? 0 : 4);
        // With reduce motion the backdrop is at rest from the start; the steps below need one that
        // is moving.
        if (reduceMotion)
            return;

        f.accessibility.setReduceMotion(true);
        // Compared at once, without a wait: the setting has to reach the animations directly,
        // unlike hiding the window further down.
        QCOMPARE(drifting(), 0);
        f.accessibility.setReduceMotion(false);
        QCOMPARE(drifting(), 4);
        w->hide();
        // The platform reports the change a moment later.
        QTRY_COMPARE(drifting(), 0);
        w->show();
        QTRY_COMPARE(drifting(), 4);
    }

    void titleFollowsDisplayName()
    {
        // false leaves the creation to the test, so that the display name can be put in before
        // create() runs.
        UpdatesFixture f(false);
        f.info.insert(u"CFBundleDisplayName"_qs, u"Drav"_qs);
        f.create();
        QCOMPARE(f.updates->windowTitle(), u"Update Drav"_qs);
    }

    // Opening the window while the chat is open closes the chat first.
    void closesTheChat()
    {
        UpdatesFixture f;
        f.model->setPresentation(NotchModel::Presentation::Chat);
        f.updates->showUpdateWindow();
        QCOMPARE(f.model->presentation(), NotchModel::Presentation::Resting);
    }

    // Every phase's texts, verbatim, as the window draws them.
    void texts_data()
    {
        // Each row holds a script that brings a fresh fixture into one phase, and the four texts
        // expected there. An empty button text means that the button is hidden.
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        const auto check = [](UpdatesFixture& f) { f.framework.memberCheckStarts(); };
        // Builds the script for a found update. The flags are captured by value because the script
        // runs later, when this call has long returned.
        const auto found = [](bool critical, bool downloaded) {
            return Script([=](UpdatesFixture& f) {
                f.framework.memberCheckStarts();
                f.framework.finds(feedItem(u"2.3.0"_qs, critical), true, downloaded);
            });
        };
        // A table cell must have exactly its column's type, so the lambda is wrapped in Script
        // first.
        QTest::newRow("checking") << Script(check) << u"Looking for updates"_qs
                                  << u"Checking for a newer Vorla AI."_qs << QString()
                                  << u"Cancel"_qs;
        QTest::newRow("available")
            << found(false, false) << u"A new Vorla is here"_qs
            << u"Version 2.3.0 is ready to download. You have 2.2.0 (220)."_qs << u"Update now"_qs
            << u"Later"_qs;
        // A critical update hides "Later": the second button's text is empty, while the message
        // stays that of a normal update.
        QTest::newRow("available, critical")
            << found(true, false) << u"An important update"_qs
            << u"Version 2.3.0 is ready to download. You have 2.2.0 (220)."_qs << u"Update now"_qs
            << QString();
        // No check by the member comes first here: an update that is found opens the window by
        // itself.
        QTest::newRow("downloading") << Script([](UpdatesFixture& f) {
            f.framework.finds(feedItem(), true, false);
            f.framework.downloadStarts();
        }) << u"Downloading"_qs << u"Version 2.3.0. Keep working, this takes a moment."_qs
                                     << QString() << u"Cancel"_qs;
        // Neither button is shown in this phase, so it offers nothing to cancel or confirm.
        QTest::newRow("preparing") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.extractionStarts();
        }) << u"Getting it ready"_qs
                                   << u"Checking the download is really from Vorla AI."_qs
                                   << QString() << QString();
        QTest::newRow("ready")
            << found(false, true) << u"A new Vorla is ready"_qs
            << u"Restart to start using version 2.3.0. Your chats stay where they are."_qs
            << u"Restart now"_qs << u"Later, when I quit"_qs;
        QTest::newRow("ready, critical")
            << found(true, true) << u"A new Vorla is ready"_qs
            << u"Restart to start using version 2.3.0. Your chats stay where they are."_qs
            << u"Restart now"_qs << QString();
        QTest::newRow("installing") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.installs();
        }) << u"Restarting"_qs << u"Vorla AI opens again in a moment."_qs
                                    << QString() << QString();
        // The program ends after it: nothing opens again.
        QTest::newRow("installing at quit") << Script([](UpdatesFixture& f) {
            f.framework.willInstallOnQuit(feedItem());
            f.framework.installs(true);
        }) << u"Installing the update"_qs << u"Vorla AI closes when the installation is done."_qs
                                            << QString() << QString();
        // A new build of the running version names both builds, so it never reads as the same.
        const auto sameVersion = [](bool downloaded) {
            return Script([=](UpdatesFixture& f) {
                f.framework.memberCheckStarts();
                // The version equals the running 2.2.0 and only the build differs, 221 against
                // 220, so the message has to give the build in brackets.
                f.framework.finds(feedItem(u"2.2.0"_qs, false, std::nullopt, u"221"_qs), true,
                                  downloaded);
            });
        };
        QTest::newRow("available, a new build of the running version")
            << sameVersion(false) << u"A new Vorla is here"_qs
            << u"Version 2.2.0 (221) is ready to download. You have 2.2.0 (220)."_qs
            << u"Update now"_qs << u"Later"_qs;
        QTest::newRow("downloading, a new build of the running version")
            << Script([](UpdatesFixture& f) {
                   f.framework.finds(feedItem(u"2.2.0"_qs, false, std::nullopt, u"221"_qs), true,
                                     false);
                   f.framework.downloadStarts();
               })
            << u"Downloading"_qs << u"Version 2.2.0 (221). Keep working, this takes a moment."_qs
            << QString() << u"Cancel"_qs;
        QTest::newRow("ready, a new build of the running version")
            << sameVersion(true) << u"A new Vorla is ready"_qs
            << u"Restart to start using version 2.2.0 (221). Your chats stay where they are."_qs
            << u"Restart now"_qs << u"Later, when I quit"_qs;
        // The closing phases, this one and the failure, use the primary button for "Done" and hide
        // the second one.
        QTest::newRow("up to date") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.findsNothing();
        }) << u"You’re up to date"_qs
                                    << u"Vorla AI 2.2.0 (220) is the newest version."_qs
                                    << u"Done"_qs << QString();
        // The failure text is shown as written, never as markup.
        QTest::newRow("failed") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            // The tags must come out as typed. The window adds its own sentence behind the
            // framework's text, which already ends with a full stop.
            f.framework.fails(u"<b>Feed</b> unreachable."_qs);
        }) << u"Couldn’t update"_qs
                                << u"<b>Feed</b> unreachable. Vorla AI will try again later."_qs
                                << u"Done"_qs << QString();
    }
    void texts()
    {
        QFETCH(Script, script);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        UpdatesFixture f;
        script(f);
        QVERIFY(f.updates->window());
        QCOMPARE(text(f, "title"), title);
        QCOMPARE(text(f, "message"), message);
        // Checked in each phase, not just for a failure, since versions from the feed also end up
        // in the message.
        QCOMPARE(item(f, "message")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(button(f, "primaryButton"), primary);
        QCOMPARE(button(f, "secondaryButton"), secondary);
    }

    // The buttons in the window call the driver.
    void buttonsAct()
    {
        UpdatesFixture f;
        f.framework.memberCheckStarts();
        f.framework.finds(feedItem(), true, false);
        // Emits the button's signal directly, without mouse or focus; real key presses have their
        // own test below.
        QVERIFY(QMetaObject::invokeMethod(item(f, "primaryButton"), "clicked"));
        QCOMPARE(f.framework.choices, QList<UpdateChoice>{UpdateChoice::Install});
        // The first offer was answered by Install, so a second one is needed before "Later" has
        // something to answer.
        f.framework.finds(feedItem(), true, false);
        QVERIFY(QMetaObject::invokeMethod(item(f, "secondaryButton"), "clicked"));
        // The list grows over the whole test, so it holds both answers in the order they were
        // given.
        QCOMPARE(f.framework.choices,
                 (QList<UpdateChoice>{UpdateChoice::Install, UpdateChoice::Dismiss}));
        // Dismissing also closes the window: window() gives null afterwards.
        QVERIFY(!f.updates->window());
    }

    // Each button is reached by Tab and read by its label; Return, Enter, Space and a screen
    // reader's press each do what its click does (Return is the focused button's, not always
    // the window's "Update now").
    void buttonsTakeTheKeyboardAndAScreenReader_data()
    {
        // One row for each button and way of pressing it; key tells setOff() which way to use.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button : {"primaryButton", "secondaryButton"})
            VorlaTest::addButtonWays(button, true);
    }
    void buttonsTakeTheKeyboardAndAScreenReader()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QAccessible::setActive(true);
        // A failed check returns from the test at once. The guard switches accessibility off on
        // that path too, so it does not stay on for later tests.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        UpdatesFixture f;
        f.framework.memberCheckStarts();
        f.framework.finds(feedItem(), true, false);
        QQuickWindow* w = f.updates->window();
        QVERIFY(w);
        w->requestActivate();
        // Key presses go to the active window, so Tab and the rest must wait until this one is.
        QVERIFY(QTest::qWaitForWindowActive(w));
        const bool primary = button == u"primaryButton";
        QQuickItem* b = item(f, primary ? "primaryButton" : "secondaryButton");
        QVERIFY(b);
        QVERIFY(VorlaTest::readAsButton(b, primary ? u"Update now"_qs : u"Later"_qs));
        // Focus is brought to the button by Tab before the press, so the press also shows that
        // this button, and not the window's default, takes the key.
        QVERIFY(VorlaTest::tabTo(*w, b));
        QVERIFY(VorlaTest::setOff(*w, b, key));
        // Exactly one choice is expected. If Return on "Later" went to "Update now", the list
        // would hold Install instead of Dismiss and the row would fail.
        QTRY_COMPARE(f.framework.choices,
                     QList<UpdateChoice>{primary ? UpdateChoice::Install : UpdateChoice::Dismiss});
    }

    // The notes box shows the notes, and not at all without any.
    void notes_data()
    {
        // Optional, because a feed item without a description is a case of its own, apart from a
        // description that holds no notes.
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<int>("rows");
        QTest::newRow("two items")
            << std::optional<QString>(u"<li>One</li><li><b>Two</b></li>"_qs) << 2;
        // An item without text gives no row, and with no rows left the box is hidden.
        QTest::newRow("one empty item") << std::optional<QString>(u"<ul><li></li></ul>"_qs) << 0;
        QTest::newRow("no description") << std::optional<QString>() << 0;
        // Without list markup each line becomes a note: 30 lines, 30 rows, more than the box can
        // show at once.
        QTest::newRow("many lines")
            << std::optional<QString>(QStringList(30, u"A long note line"_qs).join(u'\n')) << 30;
    }
    void notes()
    {
        QFETCH(std::optional<QString>, description);
        QFETCH(int, rows);
        UpdatesFixture f;
        f.framework.finds(feedItem(u"2.3.0"_qs, false, description), true, false);
        QQuickItem* box = item(f, "notesBox");
        QVERIFY(box);
        // Laid out on the first frame.
        QVERIFY(QTest::qWaitForWindowExposed(f.updates->window()));
        // Zero rows must hide the whole box, not leave an empty frame.
        QCOMPARE(box->isVisible(), rows > 0);
        QList<QQuickItem*> notes;
        // findChild() would give at most one item, and the rows are to be counted, so they are
        // gathered from the visual tree.
        collect(f.updates->window()->contentItem(), u"note"_qs, notes);
        QCOMPARE(notes.size(), rows);
        for (QQuickItem* note : notes)
            QCOMPARE(note->property("textFormat").toInt(), int(Qt::PlainText));
        // Too many to fit: a 240 px scroll box.
        if (rows == 30)
            QTRY_COMPARE(box->height(), 240.0);
        else if (rows > 0)
            QTRY_VERIFY(box->height() < 240);
    }

    // The progress bar and its label while downloading and preparing.
    void progress_data()
    {
        QTest::addColumn<quint64>("expected");
        QTest::addColumn<quint64>("received");
        QTest::addColumn<bool>("extracting");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("fill");
        // Without a length there is no share to work out: 5000 bytes still read as 0%, and the bar
        // keeps a stub of 6 px.
        QTest::newRow("no length") << quint64(0) << quint64(5000) << false << u"0%"_qs << 6.0;
        // 999 of 1000 is 99.9%. The label cuts this to 99% instead of rounding up to 100%, while
        // the bar takes the exact share: 240 px × 0.999 = 239.76 px.
        QTest::newRow("just under all")
            << quint64(1000) << quint64(999) << false << u"99%"_qs << 239.76;
        QTest::newRow("half") << quint64(1000) << quint64(500) << false << u"50%"_qs << 120.0;
        // Preparing shows no percentage: the label changes to words and the bar is full at 240 px.
        QTest::newRow("preparing")
            << quint64(0) << quint64(0) << true << u"Almost there"_qs << 240.0;
    }
    void progress()
    {
        QFETCH(quint64, expected);
        QFETCH(quint64, received);
        QFETCH(bool, extracting);
        QFETCH(QString, label);
        QFETCH(double, fill);
        UpdatesFixture f;
        f.framework.finds(feedItem(), true, false);
        f.framework.downloadStarts();
        // A zero skips its call, so in the "no length" row the framework never announces a length
        // at all.
        if (expected)
            f.framework.announcesLength(expected);
        if (received)
            f.framework.receives(received);
        if (extracting)
            f.framework.extractionStarts();
        QVERIFY(item(f, "progressGroup")->isVisible());
        QCOMPARE(text(f, "progressLabel"), label);
        QQuickItem* bar = item(f, "progressFill");
        // Waits for the bar to reach its width. The tolerance is well below the 0.24 px between
        // 99.9% and full, so the two cannot be confused.
        QTRY_VERIFY(qAbs(bar->width() - fill) < 0.01);
    }

    // The percentage's digits take equal widths, so the label keeps its width while it counts,
    // although Instrument Sans draws its digits in different widths.
    void progressKeepsItsWidth()
    {
        QFont font(u"Instrument Sans"_qs);
        font.setWeight(QFont::Medium);
        font.setPixelSize(12);
        const QFontMetricsF metrics(font);
        // Guards the test itself: with a font whose digits are all equally wide, the checks below
        // would pass whatever the label did.
        QVERIFY2(metrics.horizontalAdvance(u'1') < metrics.horizontalAdvance(u'0'),
                 "the font's own digits are of one width: nothing here could fail");
        qreal widest = 0;
        // Measured from the registered font at run time, so the expected width follows the font if
        // it changes.
        for (char16_t digit = u'0'; digit <= u'9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));

        UpdatesFixture f;
        f.framework.finds(feedItem(), true, false);
        f.framework.downloadStarts();
        // With a length of 100, one byte received is one percent.
        f.framework.announcesLength(100);
        QQuickWindow* window = f.updates->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* label = item(f, "progressLabel");
        QVERIFY(label);
        // Every digit in both places, and the single digits.
        std::optional<qreal> twoDigits;
        std::optional<qreal> oneDigit;
        quint64 received = 0;
        for (const int percent :
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 33, 44, 55, 66, 77, 88, 98, 99}) {
            // receives() takes the bytes that are new, not the total: going from 11% to 22% passes
            // 11. The difference is unsigned, so the percentages in the list must rise.
            f.framework.receives(quint64(percent) - received);
            received = quint64(percent);
            QCOMPARE(label->property("text").toString(), QString::number(percent) + u'%');
            // A frame lays the label out.
            window->grabWindow();
            // Labels with one digit and with two have a width each. The first of a kind, 1% or
            // 10%, sets it, and the later ones must match it exactly.
            std::optional<qreal>& width = percent < 10 ? oneDigit : twoDigits;
            if (!width)
                width = label->implicitWidth();
            QCOMPARE(label->implicitWidth(), *width);
        }
        // One digit must be narrower than two. Otherwise a label of one fixed width would pass the
        // loop above without its digits being laid out equally.
        QVERIFY(*oneDigit > 0 && *oneDigit < *twoDigits);
        // Each digit has room for the widest one: none is drawn over its neighbour.
        int digits = 0;
        QList<const QQuickItem*> pieces{label};
        // The list grows while it is walked, which reaches items at any depth. It goes by index
        // because appending can move the elements and would invalidate an iterator.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            for (const QQuickItem* child : pieces[i]->childItems())
                pieces.append(child);
        }
        for (const QQuickItem* piece : std::as_const(pieces)) {
            // An item without a "digit" property gives an invalid value, which reads as false, so
            // the percent sign and plain containers are passed over.
            if (!piece->property("digit").toBool())
                continue;
            ++digits;
            QVERIFY2(qAbs(piece->width() - widest) < 0.5,
                     qPrintable(u"%1 against %2"_qs.arg(piece->width()).arg(widest)));
        }
        // The label stands at 99% by now, so two digits must be found. Without this count the loop
        // above would also pass if it met none.
        QCOMPARE(digits, 2);
    }
};

// Windows and fonts need a GUI application, which this main creates before the tests run.
QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
