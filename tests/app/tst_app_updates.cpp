/*
 * Drives one AppUpdates object through scripted calls of an update framework and checks what it
 * shows, answers and asks. The fixture owns the driver, its framework, the model and the clock; a
 * script is a function that acts on that fixture, either as the framework reporting a stage or as
 * the member pressing a button. Most tests are tables: a data method pairs scripts with expected
 * results, and the test method runs each row on a fresh fixture, so no state passes between rows.
 * The larger tables compare a snapshot of the whole state, turned into text, so an unexpected side
 * effect fails a row as surely as a missing one. Order within a script matters, since the driver
 * holds answers from one stage that a later button press, close or dismissal uses up or drops.
 */
#include "updates/AppUpdates.h"
#include "updates/OffUpdateFramework.h"

#include "UpdatesFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>
#include <limits>

using namespace std::chrono_literals;
using namespace VorlaShell;
using VorlaTest::feedItem;
using VorlaTest::UpdatesFixture;
using Case = AppUpdates::PhaseCase;
using Script = std::function<void(UpdatesFixture&)>;
using Choices = QList<UpdateChoice>;

namespace {

// The whole observable outcome of a script: the driver's state, the window, what the framework
// was answered and asked, and the staged update on the model.
struct Outcome {
    // The defaults are part of each expectation. A row names only the fields it expects to differ,
    // and the others are still compared: a counter left out must be 0, a window left out must be
    // closed, and a pending left out means that no update is staged.
    AppUpdates::Phase phase = {};
    bool window = false;
    Choices choices = {};
    int cancellations = 0;
    int acknowledgements = 0;
    int installsNow = 0;
    int checkRequests = 0;
    std::optional<QString> pending = std::nullopt;
    bool quiet = false;
    bool restartWhenFound = false;

    bool operator==(const Outcome&) const = default;
};

// Fills Outcome by position, so the values must stay in the order of its fields. Neighbouring
// fields share types, and two swapped counters would still compile. The driver must already exist,
// because it is dereferenced here.
Outcome outcome(const UpdatesFixture& f)
{
    return {f.updates->phase(),           f.windowOpen(),
            f.framework.choices,          f.framework.cancellations,
            f.framework.acknowledgements, f.framework.installsNow,
            f.framework.checkRequests,    f.model->pendingUpdate(),
            f.updates->quiet(),           f.updates->restartWhenFound()};
}

// Turns a snapshot into one line, so that a failed comparison prints both states in full. The
// table tests compare only this text: a field added to Outcome is not checked until it is added
// here as well.
QString describe(const Outcome& o)
{
    QStringList choices;
    // Any answer other than Install reads as "dismiss". The order is kept, so "install,dismiss"
    // and "dismiss,install" are different outcomes.
    for (UpdateChoice c : o.choices)
        choices.append(c == UpdateChoice::Install ? u"install"_qs : u"dismiss"_qs);
    // Each arg() fills the lowest-numbered marker still left, so the values below must follow the
    // numbering. The failure text goes straight after the phase number in parentheses, and a
    // pending of "-" stands for no staged update.
    return QStringLiteral("phase=%1%2 window=%3 choices=[%4] cancel=%5 ack=%6 installNow=%7 "
                          "checks=%8 pending=%9 quiet=%10 restartWhenFound=%11")
        .arg(int(o.phase.which))
        .arg(o.phase.failure.isEmpty()
                 ? QString()
                 : QStringLiteral("(") + o.phase.failure + QStringLiteral(")"))
        .arg(o.window)
        .arg(choices.join(u','))
        .arg(o.cancellations)
        .arg(o.acknowledgements)
        .arg(o.installsNow)
        .arg(o.checkRequests)
        .arg(o.pending.value_or(u"-"_qs))
        .arg(o.quiet)
        .arg(o.restartWhenFound);
}

// Scripted stages.
void memberFinds(UpdatesFixture& f, bool downloaded, bool critical = false)
{
    // The check has to start first, as it does for a member, because that is what opens the
    // window. The two flags of finds() say whether the member asked for the check and whether the
    // update is already downloaded.
    f.framework.memberCheckStarts();
    f.framework.finds(feedItem(u"2.3.0"_qs, critical), true, downloaded);
}
// Runs a background update from find to ready without opening a window. The driver answers Install
// to the find and Dismiss to the finished update, which leaves 2.3.0 pending on the model and the
// phase at Preparing.
void quietDownloadReady(UpdatesFixture& f)
{
    f.framework.finds(feedItem(), false, false);
    f.framework.downloadStarts();
    f.framework.extractionStarts();
    f.framework.readyToInstall();
}
// Adds the framework's offer to install on quit to a quiet download. From then on the driver holds
// an immediate installation, so a restart request can run it instead of asking for a new check.
void stagedForQuit(UpdatesFixture& f)
{
    quietDownloadReady(f);
    f.framework.willInstallOnQuit(feedItem());
}

// Closes the window itself, as its close button would, and not through the driver's
// closeUpdateWindow(). QVERIFY returns from this helper only: with no window the test is marked as
// failed and the null pointer is not used, but the calling script goes on.
void closeWindow(UpdatesFixture& f)
{
    QVERIFY(f.updates->window());
    f.updates->window()->close();
}

} // namespace

// Test tables keep their cells by meta type, which is why both types are declared here. The macro
// specializes a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Outcome)

class TestAppUpdates : public QObject {
    Q_OBJECT

private slots:
    // A framework that cannot start leaves one log line and no check to start; the driver
    // stays.
    void frameworkOff_data()
    {
        // The first column picks the framework: true builds an OffUpdateFramework with the reason,
        // false passes an empty factory and relies on the start failure set on the fixture's
        // framework. The last column is the expected canCheckForUpdates(), which stays true when a
        // framework refused to start but still says it can check.
        QTest::addColumn<bool>("offBackend");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("itemEnabled");
        QTest::newRow("Debian package") << true << OffUpdateFramework::debianPackageReason << false;
        QTest::newRow("no feed") << true << OffUpdateFramework::noFeedReason << false;
        QTest::newRow("framework refuses to start")
            << false << u"The feed's key is missing."_qs << true;
    }
    void frameworkOff()
    {
        QFETCH(bool, offBackend);
        QFETCH(QString, reason);
        QFETCH(bool, itemEnabled);
        // Passing false leaves the driver uncreated, so that the start failure and the expected
        // log line are in place before create() starts the framework.
        UpdatesFixture f(false);
        f.framework.startFailure = reason;
        // ignoreMessage() also works as an expectation: the test fails if exactly this info line
        // is not logged. It has to be registered before the driver is created, since the line is
        // written during create().
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Vorla updates are off: "_qs + reason));
        AppUpdates& u =
            f.create(offBackend ? OffUpdateFramework::factory(reason) : UpdateFrameworkFactory{});
        // A failed start is not shown to the member: the phase stays at its initial Checking, not
        // at a failure, and no window is created.
        QCOMPARE(u.phase(), AppUpdates::Phase(Case::Checking));
        QVERIFY(!u.window());
        QCOMPARE(u.canCheckForUpdates(), itemEnabled);
    }

    void offReasonOfThisBuild()
    {
        // Configured without the Debian package option.
        QCOMPARE(OffUpdateFramework::configuredReason(), OffUpdateFramework::noFeedReason);
        // Built without a factory or a reason, the framework has to report the same reason as
        // configuredReason() does, and it refuses checks.
        OffUpdateFramework off;
        QCOMPARE(off.start().error().localizedDescription, OffUpdateFramework::noFeedReason);
        QVERIFY(!off.canCheckForUpdates());
    }

    // Whether a check may start is the framework's answer of the moment; a check goes to it.
    void checksFollowTheFramework()
    {
        UpdatesFixture f;
        // The flag is changed while the same driver lives, so an answer remembered from its
        // creation would fail the second check below.
        f.framework.canCheck = false;
        QVERIFY(!f.driver().canCheckForUpdates());
        f.framework.canCheck = true;
        QVERIFY(f.driver().canCheckForUpdates());
        f.driver().checkForUpdates();
        QCOMPARE(f.framework.checkRequests, 1);
        // The check has to reuse the running framework: creating or starting a second one would
        // raise these counts to 2.
        QCOMPARE(f.framework.created, 1);
        QCOMPARE(f.framework.starts, 1);
    }

    void permissionAnswer()
    {
        UpdatesFixture f;
        // The driver answers the question by itself in the same call: yes to automatic checks, no
        // to sending a system profile.
        QCOMPARE(
            f.framework.asksPermission(),
            std::optional(UpdatePermission{.automaticChecks = true, .sendSystemProfile = false}));
    }

    void callbacks_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<Outcome>("expected");
        // The version that feedItem() carries by default, and so the one that a staged default
        // item leaves on the model.
        const auto pending = std::optional<QString>(u"2.3.0"_qs);

        QTest::newRow("member check")
            << Script([](UpdatesFixture& f) { f.framework.memberCheckStarts(); })
            << Outcome{.phase = Case::Checking, .window = true};
        // No choice is recorded yet. The driver holds the framework's question open until the
        // member presses a button or closes the window.
        QTest::newRow("member find, not downloaded")
            << Script([](UpdatesFixture& f) { memberFinds(f, false); })
            << Outcome{.phase = Case::Available, .window = true};
        // With nothing left to download, the find goes straight to Ready and skips Available. The
        // answer still waits for the member.
        QTest::newRow("member find, downloaded")
            << Script([](UpdatesFixture& f) { memberFinds(f, true); })
            << Outcome{.phase = Case::Ready, .window = true};
        // A critical update is not handled quietly even when a background check finds it: the
        // window opens and the answer is left to the member. The same find without the critical
        // mark is answered Install at once, as a row further down shows.
        QTest::newRow("critical background find") << Script([](UpdatesFixture& f) {
            f.framework.finds(feedItem(u"2.3.0"_qs, true), false, false);
        }) << Outcome{.phase = Case::Available, .window = true};
        QTest::newRow("critical background find, downloaded") << Script([](UpdatesFixture& f) {
            f.framework.finds(feedItem(u"2.3.0"_qs, true), false, true);
        }) << Outcome{.phase = Case::Ready, .window = true};
        // The find is answered at once, and the phase stays at Checking because there is no window
        // to show it in. Only quiet and the recorded Install tell that something happened.
        QTest::newRow("background find downloads quietly")
            << Script([](UpdatesFixture& f) { f.framework.finds(feedItem(), false, false); })
            << Outcome{.phase = Case::Checking, .choices = {UpdateChoice::Install}, .quiet = true};
        // Here the answer is Dismiss, not Install: the download is already there, so it is staged
        // as pending and left for the program's end instead of being installed while the member
        // works.
        QTest::newRow("background find already downloaded installs on quit")
            << Script([](UpdatesFixture& f) { f.framework.finds(feedItem(), false, true); })
            << Outcome{.phase = Case::Checking,
                       .choices = {UpdateChoice::Dismiss},
                       .pending = pending,
                       .quiet = true};
        // The result is shown but not yet acknowledged. The acknowledgement is held until the
        // member leaves the window, as the "up to date" rows of the button table show.
        QTest::newRow("nothing newer") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.findsNothing();
        }) << Outcome{.phase = Case::UpToDate, .window = true};
        QTest::newRow("error in a member check")
            << Script([](UpdatesFixture& f) {
                   f.framework.memberCheckStarts();
                   f.framework.fails(u"The feed could not be reached."_qs);
               })
            << Outcome{.phase = AppUpdates::Phase::failed(u"The feed could not be reached."_qs),
                       .window = true};
        // Nobody is there to read the error, so it is acknowledged immediately and the phase does
        // not change. Holding the acknowledgement would leave the framework waiting for a button
        // that is not on screen.
        QTest::newRow("background error without a window is acknowledged at once")
            << Script([](UpdatesFixture& f) {
                   f.framework.finds(feedItem(), false, false);
                   f.framework.fails(u"Disk full."_qs);
               })
            << Outcome{.phase = Case::Checking,
                       .choices = {UpdateChoice::Install},
                       .acknowledgements = 1,
                       .quiet = true};
        // Same find and same error as in the row before, but with a window open: the error becomes
        // the phase, and its acknowledgement (0 here) waits for the member.
        QTest::newRow("background error with the window open is shown")
            << Script([](UpdatesFixture& f) {
                   f.framework.finds(feedItem(), false, false);
                   f.driver().showUpdateWindow();
                   f.framework.fails(u"Disk full."_qs);
               })
            << Outcome{.phase = AppUpdates::Phase::failed(u"Disk full."_qs),
                       .window = true,
                       .choices = {UpdateChoice::Install},
                       .quiet = true};
        // The press alone only sends Install. The phase moves to Downloading when the framework
        // reports that the download has started.
        QTest::newRow("download") << Script([](UpdatesFixture& f) {
            memberFinds(f, false);
            f.driver().primaryUpdateAction();
            f.framework.downloadStarts();
        })
                                  << Outcome{.phase = Case::Downloading,
                                             .window = true,
                                             .choices = {UpdateChoice::Install}};
        // The secondary button would cancel during a download. Once extraction has begun it only
        // closes the window, so cancellations stays at 0.
        QTest::newRow("extraction drops the download's cancellation")
            << Script([](UpdatesFixture& f) {
                   f.framework.downloadStarts();
                   f.framework.extractionStarts();
                   f.framework.extractionAt(0.5);
                   f.driver().showUpdateWindow();
                   f.driver().secondaryUpdateAction();
               })
            << Outcome{.phase = Case::Preparing};
        // The one Install answers the find. The second question, whether to install now, stays
        // open because the member is watching.
        QTest::newRow("ready to install after a member's download")
            << Script([](UpdatesFixture& f) {
                   memberFinds(f, false);
                   f.driver().primaryUpdateAction();
                   f.framework.downloadStarts();
                   f.framework.extractionStarts();
                   f.framework.readyToInstall();
               })
            << Outcome{.phase = Case::Ready, .window = true, .choices = {UpdateChoice::Install}};
        // Two questions and two answers: Install for the find, then Dismiss for the finished
        // update. The Dismiss keeps it from being installed at once, and pending is what offers it
        // to the member.
        QTest::newRow("ready to install in the background stages the update")
            << Script([](UpdatesFixture& f) { quietDownloadReady(f); })
            << Outcome{.phase = Case::Preparing,
                       .choices = {UpdateChoice::Install, UpdateChoice::Dismiss},
                       .pending = pending,
                       .quiet = true};
        // However it was started (the banner, a restart request, the program's end), the
        // installation shows.
        QTest::newRow("installing shows the window")
            << Script([](UpdatesFixture& f) { f.framework.installs(); })
            << Outcome{.phase = Case::Installing, .window = true};
        // The window closed while the download was being checked: the finished update is
        // staged for the program's end and offered in the banner, and no question stays open.
        QTest::newRow("ready after the member closed the window")
            << Script([](UpdatesFixture& f) {
                   memberFinds(f, false);
                   f.driver().primaryUpdateAction();
                   f.framework.downloadStarts();
                   f.framework.extractionStarts();
                   closeWindow(f);
                   f.framework.readyToInstall();
               })
            << Outcome{.phase = Case::Preparing,
                       .choices = {UpdateChoice::Install, UpdateChoice::Dismiss},
                       .pending = pending,
                       .quiet = true};
        QTest::newRow("relaunched is acknowledged")
            << Script([](UpdatesFixture& f) { f.framework.relaunched(); })
            << Outcome{.phase = Case::Checking, .acknowledgements = 1};
        // After the dismissal the primary button has nothing left to answer: no choice is recorded
        // and the window stays closed. Answering a question that the framework has withdrawn would
        // be an error.
        QTest::newRow("dismissal drops the held answers") << Script([](UpdatesFixture& f) {
            memberFinds(f, false);
            f.framework.dismissesInstallation();
            f.driver().primaryUpdateAction();
        }) << Outcome{.phase = Case::Available};
        // The second offer, for 2.3.1, is still accepted with true, but the pending version stays
        // at 2.3.0 and no further choice is sent.
        QTest::newRow("will install on quit stages once")
            << Script([](UpdatesFixture& f) {
                   stagedForQuit(f);
                   QVERIFY(f.framework.willInstallOnQuit(feedItem(u"2.3.1"_qs)));
               })
            << Outcome{.phase = Case::Preparing,
                       .choices = {UpdateChoice::Install, UpdateChoice::Dismiss},
                       .pending = pending,
                       .quiet = true};
        // Bringing the update to the front acts on an open window only; it must not create one.
        QTest::newRow("show in focus without a window")
            << Script([](UpdatesFixture& f) { f.framework.bringsUpdateToFront(); })
            << Outcome{.phase = Case::Checking};
        QTest::newRow("failed notes download changes nothing")
            << Script([](UpdatesFixture& f) { f.framework.notesFailToDownload(); })
            << Outcome{.phase = Case::Checking};
    }
    void callbacks()
    {
        QFETCH(Script, script);
        QFETCH(Outcome, expected);
        UpdatesFixture f;
        script(f);
        QCOMPARE(describe(outcome(f)), describe(expected));
        // Counts handlers of the framework that were run more than once. Each of them may be
        // answered a single time.
        QCOMPARE(f.framework.repeatedCalls, 0);
    }

    // Every button of every phase, and the window's close button as the secondary one.
    void buttons_data()
    {
        // The setup brings the driver into a phase and the press is the one action under test, so
        // the expected outcome holds the effects of both. Staged rows therefore still list the
        // choices made while staging.
        QTest::addColumn<Script>("setup");
        QTest::addColumn<Script>("press");
        QTest::addColumn<Outcome>("expected");
        const Script primary = [](UpdatesFixture& f) { f.driver().primaryUpdateAction(); };
        const Script secondary = [](UpdatesFixture& f) { f.driver().secondaryUpdateAction(); };
        const Script close = [](UpdatesFixture& f) { closeWindow(f); };
        const Script checking = [](UpdatesFixture& f) { f.framework.memberCheckStarts(); };
        const Script available = [](UpdatesFixture& f) { memberFinds(f, false); };
        const Script ready = [](UpdatesFixture& f) { memberFinds(f, true); };
        // The member check comes first because a starting download does not open a window by
        // itself, and the buttons are tested with the window open.
        const Script downloading = [](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.downloadStarts();
        };
        // Captured by value: the row runs after this method has returned, when a reference to the
        // local script would be dangling.
        const Script preparing = [downloading](UpdatesFixture& f) {
            downloading(f);
            f.framework.extractionStarts();
        };
        const Script installing = [](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.installs();
        };
        const Script upToDate = [](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.findsNothing();
        };
        const Script failed = [](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.fails(u"Gone."_qs);
        };
        // showUpdate() takes the staged update from Preparing to Ready and opens the window,
        // without asking for a check.
        const Script stagedReady = [](UpdatesFixture& f) {
            stagedForQuit(f);
            f.driver().showUpdate();
        };
        // Leaves the phase at Ready with no handler behind it. The dismissal drops the held answer
        // and closes the window, so the window is opened again, and the pending version is set
        // directly on the model.
        const Script readyWithoutHandlers = [](UpdatesFixture& f) {
            memberFinds(f, true);
            f.framework.dismissesInstallation();
            f.driver().showUpdateWindow();
            f.model->setPendingUpdate(u"2.3.0"_qs);
        };
        const auto dismiss = Choices{UpdateChoice::Dismiss};
        const auto install = Choices{UpdateChoice::Install};
        const auto staged = Choices{UpdateChoice::Install, UpdateChoice::Dismiss};

        QTest::newRow("checking, primary")
            << checking << primary << Outcome{.phase = Case::Checking, .window = true};
        QTest::newRow("checking, secondary")
            << checking << secondary << Outcome{.phase = Case::Checking, .cancellations = 1};
        QTest::newRow("checking, close")
            << checking << close << Outcome{.phase = Case::Checking, .cancellations = 1};
        // The window stays open after Install to show the download, and the phase waits for the
        // framework's next report.
        QTest::newRow("available, primary")
            << available << primary
            << Outcome{.phase = Case::Available, .window = true, .choices = install};
        QTest::newRow("available, secondary")
            << available << secondary << Outcome{.phase = Case::Available, .choices = dismiss};
        QTest::newRow("available, close")
            << available << close << Outcome{.phase = Case::Available, .choices = dismiss};
        QTest::newRow("downloading, primary")
            << downloading << primary << Outcome{.phase = Case::Downloading, .window = true};
        QTest::newRow("downloading, secondary")
            << downloading << secondary << Outcome{.phase = Case::Downloading, .cancellations = 1};
        QTest::newRow("preparing, primary")
            << preparing << primary << Outcome{.phase = Case::Preparing, .window = true};
        // Closing during extraction cancels nothing, in contrast to closing during the check,
        // which counts one cancellation.
        QTest::newRow("preparing, close")
            << preparing << close << Outcome{.phase = Case::Preparing};
        // Installing is shown as soon as Install is sent, before the framework reports the
        // installation.
        QTest::newRow("ready, primary")
            << ready << primary
            << Outcome{.phase = Case::Installing, .window = true, .choices = install};
        QTest::newRow("ready, secondary")
            << ready << secondary << Outcome{.phase = Case::Ready, .choices = dismiss};
        QTest::newRow("ready, close")
            << ready << close << Outcome{.phase = Case::Ready, .choices = dismiss};
        // The two choices come from the staging and the press adds none. It runs the held
        // immediate installation once, and the pending version is gone afterwards, since the row
        // leaves it out.
        QTest::newRow("staged ready, primary runs the held restart")
            << stagedReady << primary
            << Outcome{.phase = Case::Installing,
                       .window = true,
                       .choices = staged,
                       .installsNow = 1,
                       .quiet = true};
        // Putting the update off only closes the window: the version stays pending, nothing is
        // installed and no third choice is sent.
        QTest::newRow("staged ready, secondary")
            << stagedReady << secondary
            << Outcome{
                   .phase = Case::Ready, .choices = staged, .pending = u"2.3.0"_qs, .quiet = true};
        // With no handler to run, the press asks for a check and remembers the restart. The row
        // expects no pending version, so the press also has to clear the one that the setup put on
        // the model.
        QTest::newRow("ready without a handler, primary checks to restart")
            << readyWithoutHandlers << primary
            << Outcome{.phase = Case::Ready,
                       .window = true,
                       .checkRequests = 1,
                       .restartWhenFound = true};
        QTest::newRow("installing, primary")
            << installing << primary << Outcome{.phase = Case::Installing, .window = true};
        QTest::newRow("installing, close")
            << installing << close << Outcome{.phase = Case::Installing};
        QTest::newRow("up to date, primary")
            << upToDate << primary << Outcome{.phase = Case::UpToDate, .acknowledgements = 1};
        QTest::newRow("up to date, close")
            << upToDate << close << Outcome{.phase = Case::UpToDate, .acknowledgements = 1};
        // A failure offers nothing to choose, so either button closes the window and acknowledges
        // the error once.
        QTest::newRow("failed, primary")
            << failed << primary
            << Outcome{.phase = AppUpdates::Phase::failed(u"Gone."_qs), .acknowledgements = 1};
        QTest::newRow("failed, secondary")
            << failed << secondary
            << Outcome{.phase = AppUpdates::Phase::failed(u"Gone."_qs), .acknowledgements = 1};
        QTest::newRow("critical, close still dismisses")
            << Script([](UpdatesFixture& f) { memberFinds(f, false, true); }) << close
            << Outcome{.phase = Case::Available, .choices = dismiss};
    }
    void buttons()
    {
        QFETCH(Script, setup);
        QFETCH(Script, press);
        QFETCH(Outcome, expected);
        UpdatesFixture f;
        setup(f);
        press(f);
        // Compared before the second press below, which may change the state and is there only for
        // the count of repeated calls.
        QCOMPARE(describe(outcome(f)), describe(expected));
        // Pressed again, nothing is answered twice.
        if (f.updates->window())
            press(f);
        QCOMPARE(f.framework.repeatedCalls, 0);
    }

    // The banner's two operations.
    void bannerOperations()
    {
        UpdatesFixture f;
        // Without a staged update, both ask for a check; the restart request is remembered.
        f.driver().showUpdate();
        QCOMPARE(f.framework.checkRequests, 1);
        QVERIFY(!f.driver().restartWhenFound());
        f.driver().restartToUpdate();
        QCOMPARE(f.framework.checkRequests, 2);
        QVERIFY(f.driver().restartWhenFound());
        // Its check shows no checking window and installs a downloaded find at once.
        f.framework.memberCheckStarts();
        QVERIFY(!f.windowOpen());
        f.framework.finds(feedItem(), true, true);
        // The window and restartWhenFound are left out and so must be false: the find has used up
        // the request, and the window waits for the installation itself. The 2 checks are the ones
        // requested above.
        QCOMPARE(describe(outcome(f)), describe(Outcome{.phase = Case::Installing,
                                                        .choices = {UpdateChoice::Install},
                                                        .checkRequests = 2}));
        // The installation it starts shows.
        f.framework.installs();
        QVERIFY(f.windowOpen());

        // With a staged update: showUpdate shows it ready, restartToUpdate installs at once.
        UpdatesFixture g;
        // A second fixture, so the counters below start from 0 and the earlier requests do not
        // count.
        stagedForQuit(g);
        g.driver().showUpdate();
        QCOMPARE(g.driver().phase(), AppUpdates::Phase(Case::Ready));
        QVERIFY(g.windowOpen());
        // Closing the window must not drop the held installation: the restart request that follows
        // still has to run it.
        g.driver().closeUpdateWindow();
        g.driver().restartToUpdate();
        QCOMPARE(g.driver().phase(), AppUpdates::Phase(Case::Installing));
        QCOMPARE(g.framework.installsNow, 1);
        // The banner is gone: the window shows the installation.
        QVERIFY(g.windowOpen());
        QCOMPARE(g.model->pendingUpdate(), std::nullopt);
        // The immediate installation runs at most once: a second request checks instead.
        g.driver().restartToUpdate();
        QCOMPARE(g.framework.installsNow, 1);
        QCOMPARE(g.framework.repeatedCalls, 0);
        // The single check belongs to the second restart request. Showing and installing the
        // staged update needed none.
        QCOMPARE(g.framework.checkRequests, 1);
    }

    // A restart request's flag serves its own check only: every ending of that check clears
    // it, so a later member check still shows its window and asks before installing.
    void restartRequestEndsWithItsCheck_data()
    {
        QTest::addColumn<Script>("ending");
        QTest::newRow("nothing newer") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.findsNothing();
        });
        QTest::newRow("an error") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.fails(u"Offline."_qs);
        });
        // No member check starts here: a find that is answered quietly ends the request just as
        // well.
        QTest::newRow("a find handled in the background")
            << Script([](UpdatesFixture& f) { f.framework.finds(feedItem(), false, false); });
        QTest::newRow("dismissal") << Script([](UpdatesFixture& f) {
            f.framework.memberCheckStarts();
            f.framework.dismissesInstallation();
        });
        QTest::newRow("a find that is shown")
            << Script([](UpdatesFixture& f) { f.framework.finds(feedItem(), true, false); });
        // There is nothing to run: with checks refused, the flag is already clear after the
        // request itself.
        QTest::newRow("a check that never starts") << Script([](UpdatesFixture&) {});
    }
    void restartRequestEndsWithItsCheck()
    {
        QFETCH(Script, ending);
        UpdatesFixture f;
        // The row is recognised by its name, so the text here and in the data method must change
        // together. In that row the framework refuses checks before the restart is requested.
        const bool neverStarts = QByteArray(QTest::currentDataTag()) == "a check that never starts";
        f.framework.canCheck = !neverStarts;
        f.driver().restartToUpdate();
        // The request reaches the framework even when it refuses checks. The flag is not kept in
        // that case, because no ending would follow to clear it.
        QCOMPARE(f.framework.checkRequests, 1);
        QCOMPARE(f.driver().restartWhenFound(), !neverStarts);
        ending(f);
        QVERIFY(!f.driver().restartWhenFound());

        // The member's own later check: its window shows, and a downloaded find waits for them.
        f.driver().closeUpdateWindow();
        f.framework.canCheck = true;
        f.framework.memberCheckStarts();
        QVERIFY(f.windowOpen());
        // Some endings have already recorded an answer, such as the Install of the background
        // find, so the list is compared with this copy and not with an empty one.
        const Choices before = f.framework.choices;
        f.framework.finds(feedItem(), true, true);
        QCOMPARE(f.driver().phase(), AppUpdates::Phase(Case::Ready));
        QCOMPARE(f.framework.choices, before);
    }

    // The staged update's cue: 5 s on the clock, then cleared unless replies are unread.
    void stagedUpdateCue_data()
    {
        QTest::addColumn<bool>("unread");
        QTest::newRow("no unread replies") << false;
        QTest::newRow("an unread reply") << true;
    }
    void stagedUpdateCue()
    {
        QFETCH(bool, unread);
        UpdatesFixture f;
        if (unread)
            QVERIFY(f.unreadReply());
        // Moves the clock away from its starting point, so that the cue's recorded start can only
        // match if it was taken at the staging.
        f.clock.advance(10s);
        const QDateTime staged = f.clock.now();
        f.framework.finds(feedItem(), false, true);
        QCOMPARE(f.model->pendingUpdate(), std::optional(u"2.3.0"_qs));
        QCOMPARE(f.model->replyCueStarted(), std::optional(staged));
        f.clock.advance(4999ms);
        QCOMPARE(f.model->replyCueStarted(), std::optional(staged));
        // A second staging while one is pending starts no second cue.
        f.framework.willInstallOnQuit(feedItem(u"2.4.0"_qs));
        QCOMPARE(f.model->pendingUpdate(), std::optional(u"2.3.0"_qs));
        // Completes the 5 s: 4999 ms + 1 ms. Had the second staging restarted the cue, it would be
        // only 1 ms old here and would not be cleared. The update itself stays pending after its
        // cue has ended.
        f.clock.advance(1ms);
        QCOMPARE(f.model->replyCueStarted().has_value(), unread);
        QCOMPARE(f.model->pendingUpdate(), std::optional(u"2.3.0"_qs));
    }

    // Download progress, with and without a length, and past it.
    void progress_data()
    {
        QTest::addColumn<quint64>("expected");
        QTest::addColumn<QList<quint64>>("chunks");
        QTest::addColumn<double>("progress");
        constexpr quint64 huge = std::numeric_limits<quint64>::max();
        // 20 + 30 = 50 received of 200 gives 0.25. In the overrun row, 240 received of 100 is held
        // at 1.
        QTest::newRow("quarter") << quint64(200) << QList<quint64>{20, 30} << 0.25;
        QTest::newRow("no length stays at 0") << quint64(0) << QList<quint64>{500, 500} << 0.0;
        QTest::newRow("overrun stays at 1") << quint64(100) << QList<quint64>{80, 80, 80} << 1.0;
        QTest::newRow("counts near the limit do not wrap")
            << quint64(10) << QList<quint64>{huge, huge} << 1.0;
        // huge / 2 is 2^63 - 1 and huge is 2^64 - 1. As doubles they round to 2^63 and 2^64, so
        // the quotient is exactly 0.5.
        QTest::newRow("a huge length") << huge << QList<quint64>{huge / 2} << 0.5;
    }
    void progress()
    {
        QFETCH(quint64, expected);
        QFETCH(QList<quint64>, chunks);
        QFETCH(double, progress);
        UpdatesFixture f;
        f.framework.downloadStarts();
        // An expected length of 0 in the table means that no length is announced at all.
        if (expected != 0)
            f.framework.announcesLength(expected);
        for (quint64 chunk : chunks)
            f.framework.receives(chunk);
        QCOMPARE(f.driver().progress(), progress);
        f.framework.extractionStarts();
        // Extraction sets the progress to 1 whatever the download had reached, even in the row
        // without a length.
        QCOMPARE(f.driver().progress(), 1.0);
        // A new download starts from nothing.
        f.framework.downloadStarts();
        QCOMPARE(f.driver().progress(), 0.0);
        QCOMPARE(f.driver().received(), quint64(0));
        QCOMPARE(f.driver().expected(), quint64(0));
    }

    void releaseNotesData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("notes");
        // The notes of the feed item, expected wherever the delivered data is not valid UTF-8.
        // Such data is rejected as a whole, not shown with replacement characters.
        const QStringList fromItem{u"Faster replies"_qs};
        QTest::newRow("UTF-8 list")
            << QByteArray("<li>Schnellere Antworten – überall</li><li>b</li>")
            << QStringList{u"Schnellere Antworten – überall"_qs, u"b"_qs};
        // A carriage return and line feed together end one line, so no empty note appears between
        // the two.
        QTest::newRow("plain lines")
            << QByteArray("one\r\ntwo") << QStringList{u"one"_qs, u"two"_qs};
        // In UTF-8 the byte E9 opens a three-byte sequence. Nothing follows it here, so the data
        // is invalid and the item's notes stay.
        QTest::newRow("Latin-1 bytes") << QByteArray("caf\xe9") << fromItem;
        // The length is given because the data holds a zero byte; without it the array would end
        // after the first two bytes.
        QTest::newRow("invalid bytes") << QByteArray("\xff\xfe\x00x", 4) << fromItem;
        // C3 announces one more byte that does not come. The readable "ok " before it is not kept
        // either.
        QTest::newRow("a cut sequence at the end") << QByteArray("ok \xc3") << fromItem;
        // Empty data is valid: it replaces the item's notes with an empty list and does not fall
        // back to them.
        QTest::newRow("empty data") << QByteArray() << QStringList();
    }
    void releaseNotesData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, notes);
        UpdatesFixture f;
        memberFinds(f, false);
        QCOMPARE(f.driver().notes(), QStringList{u"Faster replies"_qs});
        f.framework.deliversNotes(data);
        QCOMPARE(f.driver().notes(), notes);
    }

    // Stages out of order and repeated: nothing crashes and no handler runs twice.
    void outOfOrder_data()
    {
        QTest::addColumn<Script>("script");
        QTest::newRow("data before the download") << Script([](UpdatesFixture& f) {
            f.framework.receives(10);
            f.framework.announcesLength(5);
            f.framework.receives(10);
            f.framework.downloadStarts();
        });
        QTest::newRow("ready before any find") << Script([](UpdatesFixture& f) {
            f.framework.readyToInstall();
            f.driver().primaryUpdateAction();
            f.driver().primaryUpdateAction();
        });
        // The second find replaces the answer held for the first. Three presses follow, and each
        // held answer may still run only once.
        QTest::newRow("two finds, the first answer replaced") << Script([](UpdatesFixture& f) {
            memberFinds(f, false);
            memberFinds(f, false);
            f.driver().primaryUpdateAction();
            f.driver().primaryUpdateAction();
            f.driver().secondaryUpdateAction();
        });
        QTest::newRow("nothing found twice") << Script([](UpdatesFixture& f) {
            f.framework.findsNothing();
            f.framework.findsNothing();
            f.driver().primaryUpdateAction();
            f.driver().secondaryUpdateAction();
        });
        QTest::newRow("extraction, then a late cancel") << Script([](UpdatesFixture& f) {
            f.framework.downloadStarts();
            f.framework.extractionStarts();
            f.framework.extractionStarts();
            f.driver().secondaryUpdateAction();
        });
        QTest::newRow("dismissed twice, then every button") << Script([](UpdatesFixture& f) {
            memberFinds(f, true);
            f.framework.dismissesInstallation();
            f.framework.dismissesInstallation();
            f.driver().primaryUpdateAction();
            f.driver().secondaryUpdateAction();
        });
        QTest::newRow("restart requested twice") << Script([](UpdatesFixture& f) {
            stagedForQuit(f);
            f.driver().restartToUpdate();
            f.driver().restartToUpdate();
            f.driver().showUpdate();
            f.driver().primaryUpdateAction();
        });
        QTest::newRow("window closed by the member then by the program")
            << Script([](UpdatesFixture& f) {
                   f.framework.memberCheckStarts();
                   closeWindow(f);
                   f.driver().closeUpdateWindow();
                   f.driver().secondaryUpdateAction();
               });
    }
    // Checks only that no handler ran twice. Phase, window and choices after such sequences are
    // deliberately not compared, so a change in them does not show up here.
    void outOfOrder()
    {
        QFETCH(Script, script);
        UpdatesFixture f;
        script(f);
        QCOMPARE(f.framework.repeatedCalls, 0);
    }

    // Observable properties notify only on change.
    void notifiesOnlyOnChange()
    {
        UpdatesFixture f;
        QSignalSpy phase(f.updates.get(), &AppUpdates::phaseChanged);
        QSignalSpy version(f.updates.get(), &AppUpdates::versionChanged);
        QSignalSpy progress(f.updates.get(), &AppUpdates::progressChanged);
        f.framework.memberCheckStarts(); // already checking
        QCOMPARE(phase.count(), 0);
        f.framework.finds(feedItem(), true, false);
        f.framework.finds(feedItem(), true, false);
        // Two equal finds count as one change, from Checking to Available, and the version is
        // likewise set only once.
        QCOMPARE(phase.count(), 1);
        QCOMPARE(version.count(), 1);
        f.framework.fails(u"A"_qs);
        f.framework.fails(u"B"_qs);
        // Phases with different failure texts are different values, so "A" and "B" each notify: 1
        // + 2 = 3.
        QCOMPARE(phase.count(), 3);
        f.framework.downloadStarts();
        f.framework.receives(10); // no length: no change
        // Without a length the progress stays at 0 while bytes arrive, so there is no change to
        // report.
        QCOMPARE(progress.count(), 0);
    }
};

QTEST_MAIN(TestAppUpdates)
#include "tst_app_updates.moc"
