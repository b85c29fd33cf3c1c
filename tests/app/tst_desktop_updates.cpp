#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"
#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "updates/AppUpdates.h"
#include "updates/FeedUpdateFramework.h"
#include "updates/UpdateFrameworkChoice.h"

#include "DebianTestPackage.h"
#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "DesktopTray.h"
#include "DpkgDatabase.h"
#include "FakeKeyboard.h"
#include "FakePackageKit.h"
#include "FakeService.h"
#include "PrivateBus.h"
#include "QuickItems.h"
#include "SessionCookie.h"
#include "ShellFakes.h"
#include "TestClock.h"
#include "UpdateFeedPublisher.h"

#include "config/Settings.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkCookie>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using PhaseCase = AppUpdates::PhaseCase;
using VorlaTest::FakePackageKit;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::UpdateFeedPublisher;

namespace {

const QString program = QStringLiteral("/usr/bin/vorla-ai");
const QByteArray feedPath("/updates/appcast.xml");
const QByteArray packagePath("/updates/vorla-ai_2.0.0-20_amd64.deb");
const QByteArray notesPath("/updates/notes/2.0.0.html");
const QByteArray notesHtml("<ul><li>Faster replies</li><li>Voice notes</li></ul>");

// The package the feed announces: vorla-ai 2.0.0-20 for amd64, over the running 1.0.0 (10).
QByteArray packageBytes()
{
    return VorlaTest::DebianTestPackage{.payload = 200 * 1024, .seed = 11}.build();
}

// The program as main() assembles it when it runs installed with a feed, on the test desktop:
// the tray, the panel and the update window on real X11; the feed, its notes and the signed
// package on the TLS fake service, which also plays the account service; PackageKit on a bus
// of the test's own, installing into a dpkg database of the test's own. Only the relaunch is
// the test's.
struct InstalledProgram {
    const UpdateFeedPublisher& publisher;
    QByteArray package = packageBytes();
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    QTemporaryDir cache;
    FakeService service;
    VorlaTest::PrivateBus bus;
    VorlaTest::DpkgDatabase dpkg;
    FakePackageKit packageKit{bus.connect(QStringLiteral("packagekit"))};
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    VorlaTest::FakeKeyboard keyboard;
    VorlaShell::SystemDesktop systemDesktop;
    QStringList relaunched;
    std::unique_ptr<AppDelegate> app;

    explicit InstalledProgram(const UpdateFeedPublisher& signer) : publisher(signer)
    {
        packageKit.database = &dpkg;
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(
                          200, R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
                               R"("activeOrganization":{"id":"org_01","name":"Engines"}})"));
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, "[]"));
        UpdateFeedPublisher::Item item = publisher.signedItem(package, url(packagePath));
        item.releaseNotes = url(notesPath);
        service.route("GET", feedPath,
                      ScriptedResponse{200, {}, UpdateFeedPublisher::appcast({item}), {}});
        service.route("GET", notesPath, ScriptedResponse{200, {}, notesHtml, {}});
        service.route("GET", packagePath, ScriptedResponse{200, {}, package, {}});
        settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        // Signed in: the panel rests at launch.
        const QNetworkCookie session = VorlaTest::sessionCookie(service.endpoint().host());
        log.stored = {session};
    }
    ~InstalledProgram() { app.reset(); }

    QString url(const QByteArray& path) const
    {
        return service.origin() + QString::fromLatin1(path);
    }
    QString downloads() const { return cache.path() + QStringLiteral("/updates"); }

    bool launch()
    {
        if (package.isEmpty() || !bus.isRunning() || !cache.isValid() || !dpkg.isValid() ||
            !packageKit.start())
            return false;
        const QJsonObject info{
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("10")},
            {QStringLiteral("VorlaUpdateFeedURL"), url(feedPath)},
            {QStringLiteral("VorlaUpdatePublicKey"), publisher.publicKeyText()}};
        app = std::make_unique<AppDelegate>(
            NotchModel::Environment{service.endpoint(), clock, settings, info},
            VorlaTest::fakeChildren(log), systemDesktop.with(keyboard));
        // As main() does for an installed program, with the system's parts the test's own.
        app->setUpdateFramework(chooseUpdateFramework(
            info, InstallKind::DebianPackage, clock,
            FeedEnvironment{.bus = bus.connect(QStringLiteral("vorla")),
                            .cacheFolder = downloads(),
                            .program = program,
                            .architecture = QStringLiteral("amd64"),
                            .relaunch = [this](const QString& p) { relaunched.append(p); },
                            .dpkgAdminDir = dpkg.path()}));
        app->applicationDidFinishLaunching({});
        return QTest::qWaitFor(
            [this] {
                return VorlaTest::trayHolds(QCoreApplication::applicationName()) &&
                       model().presentation() == Presentation::Resting;
            },
            5000);
    }

    NotchModel& model() const { return app->model(); }
    AppUpdates& updates() const { return *app->updates(); }
    QAction* trayItem(const QString& title) const
    {
        for (QAction* action : app->statusMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // The one file PackageKit was asked to install, with the bytes it held at that moment.
    bool installedThePackage() const
    {
        return packageKit.installs.size() == 1 && packageKit.installs[0].files.size() == 1 &&
               packageKit.installs[0].files[0].startsWith(downloads() + u'/') &&
               packageKit.installs[0].contents == QList<QByteArray>{package} &&
               QDir(downloads()).entryList(QDir::Files).isEmpty();
    }
};

// An item of the update window, once it shows what its phase shows.
QQuickItem* windowItem(const AppUpdates& updates, const char* name)
{
    QQuickWindow* window = updates.window();
    return window ? VorlaTest::findItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
}

QStringList notesShown(const AppUpdates& updates)
{
    QStringList notes;
    QList<QQuickItem*> items{updates.window()->contentItem()};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->objectName() == u"note" && items[i]->isVisible())
            notes.append(items[i]->property("text").toString());
        items.append(items[i]->childItems());
    }
    return notes;
}

} // namespace

class TestDesktopUpdates : public QObject {
    Q_OBJECT

    UpdateFeedPublisher m_publisher;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session has no X display");
        QStandardPaths::setTestModeEnabled(true);
        FakeService::trustTestCertificate();
        QVERIFY(m_publisher.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
    }

    // The member asks from the tray: the window shows the new version and its notes, "Update
    // now" downloads it, "Restart now" hands the verified file to PackageKit and relaunches.
    void memberChecksFromTheTrayAndInstalls()
    {
        InstalledProgram p(m_publisher);
        QVERIFY(p.launch());
        const QString check = QStringLiteral("Check for Updates…");
        QVERIFY(p.trayItem(check));
        QVERIFY(p.trayItem(check)->isEnabled());
        QVERIFY(VorlaTest::chooseFromTray(p.app->statusMenu(), check));

        QTRY_COMPARE_WITH_TIMEOUT(p.updates().phaseCase(), PhaseCase::Available, 10000);
        QQuickWindow* window = p.updates().window();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(VorlaTest::windowNamed(QStringLiteral("Update Vorla AI")), 5000);
        QCOMPARE(windowItem(p.updates(), "title")->property("text").toString(),
                 QStringLiteral("A new Vorla is here"));
        QCOMPARE(windowItem(p.updates(), "message")->property("text").toString(),
                 QStringLiteral("Version 2.0.0 is ready to download. You have 1.0.0 (10)."));
        // The notes come from the feed's release-notes page.
        QTRY_COMPARE_WITH_TIMEOUT(
            notesShown(p.updates()),
            (QStringList{QStringLiteral("Faster replies"), QStringLiteral("Voice notes")}), 10000);
        // While the member is asked, no second check can start.
        QVERIFY(!p.app->canCheckForUpdates());

        QQuickItem* primary = windowItem(p.updates(), "primaryButton");
        QCOMPARE(primary->property("text").toString(), QStringLiteral("Update now"));
        std::optional<QPoint> at = VorlaTest::settledMiddle(primary);
        QVERIFY(at);
        VorlaTest::clickAt(*at);
        QTRY_COMPARE_WITH_TIMEOUT(p.updates().phaseCase(), PhaseCase::Ready, 10000);
        QVERIFY(p.packageKit.installs.isEmpty());
        QTRY_COMPARE(primary->property("text").toString(), QStringLiteral("Restart now"));
        at = VorlaTest::settledMiddle(primary);
        QVERIFY(at);
        VorlaTest::clickAt(*at);
        QTRY_COMPARE_WITH_TIMEOUT(p.relaunched, QStringList{program}, 10000);
        QVERIFY(p.installedThePackage());
        QCOMPARE(p.updates().phaseCase(), PhaseCase::Installing);
    }

    // A scheduled check downloads the update quietly and stages it: the chat shows the banner,
    // whose "Restart" installs the staged file through PackageKit and relaunches.
    void stagedUpdateShowsTheBannerInTheChat()
    {
        InstalledProgram p(m_publisher);
        QVERIFY(p.launch());
        p.clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_COMPARE_WITH_TIMEOUT(p.model().pendingUpdate(), std::optional(u"2.0.0"_qs), 10000);
        QVERIFY(!p.updates().window());
        QVERIFY(p.packageKit.installs.isEmpty());

        QVERIFY(VorlaTest::chooseFromTray(
            p.app->statusMenu(), AppDelegate::openChatTitle(AppDelegate::openChatShortcut)));
        QQuickWindow* panel = p.app->controller()->panel();
        QQuickItem* banner = VorlaTest::findItem(panel->contentItem(), u"updateBanner"_qs);
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible() && banner->width() > 0);
        QCOMPARE(banner->property("accessibleLabel").toString(), u"Vorla 2.0.0 is ready"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(VorlaTest::mappedFrame(panel->winId()), panel->geometry(), 5000);

        QQuickItem* restart = VorlaTest::findItem(banner, u"restartButton"_qs);
        QVERIFY(restart);
        // While PackageKit installs, the update window says so.
        p.packageKit.hold = true;
        // Once the panel has grown into place.
        const std::optional<QPoint> at = VorlaTest::settledMiddle(restart);
        QVERIFY(at);
        VorlaTest::clickAt(*at);
        QTRY_COMPARE_WITH_TIMEOUT(p.packageKit.waiting(), 1, 10000);
        QVERIFY(p.updates().window());
        QTRY_VERIFY_WITH_TIMEOUT(VorlaTest::windowNamed(QStringLiteral("Update Vorla AI")), 5000);
        QCOMPARE(windowItem(p.updates(), "title")->property("text").toString(), u"Restarting"_qs);
        p.packageKit.release();
        QTRY_COMPARE_WITH_TIMEOUT(p.relaunched, QStringList{program}, 10000);
        QVERIFY(p.installedThePackage());
        QCOMPARE(p.model().pendingUpdate(), std::nullopt);
        QVERIFY(!VorlaTest::findItem(panel->contentItem(), u"updateBanner"_qs));
    }

    // The banner's "Restart", and PackageKit reports success, but the program is still the old
    // one (another program replaced the file it was given): the window says in one sentence
    // that the update was not installed, nothing starts again, the member stays signed in and
    // the next "Restart" installs the kept update.
    void installationThatDidNotHappenIsNotClaimed()
    {
        InstalledProgram p(m_publisher);
        QVERIFY(p.launch());
        p.clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_COMPARE_WITH_TIMEOUT(p.model().pendingUpdate(), std::optional(u"2.0.0"_qs), 10000);
        QVERIFY(VorlaTest::chooseFromTray(
            p.app->statusMenu(), AppDelegate::openChatTitle(AppDelegate::openChatShortcut)));
        QQuickWindow* panel = p.app->controller()->panel();
        QQuickItem* banner = VorlaTest::findItem(panel->contentItem(), u"updateBanner"_qs);
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible() && banner->width() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(VorlaTest::mappedFrame(panel->winId()), panel->geometry(), 5000);
        QQuickItem* restart = VorlaTest::findItem(banner, u"restartButton"_qs);
        QVERIFY(restart);
        p.packageKit.ending = FakePackageKit::Ending::SuccessWithoutInstall;
        const std::optional<QPoint> at = VorlaTest::settledMiddle(restart);
        QVERIFY(at);
        VorlaTest::clickAt(*at);

        QTRY_COMPARE_WITH_TIMEOUT(p.updates().phaseCase(), PhaseCase::Failed, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(VorlaTest::windowNamed(QStringLiteral("Update Vorla AI")), 5000);
        QCOMPARE(windowItem(p.updates(), "title")->property("text").toString(),
                 u"Couldn’t update"_qs);
        QCOMPARE(windowItem(p.updates(), "message")->property("text").toString(),
                 u"The update was not installed. Vorla AI will try again later."_qs);
        QTest::qWait(200);
        QVERIFY(p.relaunched.isEmpty());
        QCOMPARE(p.packageKit.installs.size(), 1);
        QVERIFY(p.model().isSignedIn());

        // "Done", then the next try from the tray installs the kept file and relaunches.
        QQuickItem* done = windowItem(p.updates(), "primaryButton");
        QCOMPARE(done->property("text").toString(), u"Done"_qs);
        std::optional<QPoint> doneAt = VorlaTest::settledMiddle(done);
        QVERIFY(doneAt);
        VorlaTest::clickAt(*doneAt);
        QTRY_VERIFY(!p.updates().window());
        p.packageKit.ending = FakePackageKit::Ending::Installed;
        QVERIFY(VorlaTest::chooseFromTray(p.app->statusMenu(), u"Check for Updates…"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(p.updates().phaseCase(), PhaseCase::Ready, 10000);
        QQuickItem* primary = windowItem(p.updates(), "primaryButton");
        QTRY_COMPARE(primary->property("text").toString(), u"Restart now"_qs);
        const std::optional<QPoint> restartAt = VorlaTest::settledMiddle(primary);
        QVERIFY(restartAt);
        VorlaTest::clickAt(*restartAt);
        QTRY_COMPARE_WITH_TIMEOUT(p.relaunched, QStringList{program}, 10000);
        QCOMPARE(p.packageKit.installs.size(), 2);
        QCOMPARE(p.packageKit.installs[1].contents, QList<QByteArray>{p.package});
    }

    // An update kept for the program's end is installed while the program quits; the update
    // window shows the installation on the screen until PackageKit is done, and says that the
    // program then closes.
    void updateInstalledAtQuitShowsTheInstallation()
    {
        InstalledProgram p(m_publisher);
        QVERIFY(p.launch());
        p.clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_COMPARE_WITH_TIMEOUT(p.model().pendingUpdate(), std::optional(u"2.0.0"_qs), 10000);
        auto* feed = dynamic_cast<FeedUpdateFramework*>(p.updates().updater());
        QVERIFY(feed);
        QVERIFY(!p.updates().window());

        p.packageKit.hold = true;
        bool shown = false;
        QString title;
        QString message;
        // Runs inside the installation's wait, which takes the program's last moments.
        QTimer::singleShot(0, [&] {
            shown = QTest::qWaitFor(
                [&] {
                    return p.packageKit.waiting() == 1 &&
                           VorlaTest::windowNamed(QStringLiteral("Update Vorla AI"));
                },
                10000);
            if (QQuickItem* heading = windowItem(p.updates(), "title"))
                title = heading->property("text").toString();
            if (QQuickItem* line = windowItem(p.updates(), "message"))
                message = line->property("text").toString();
            p.packageKit.release();
        });
        // As at the program's end: the panel goes first, then the update is installed.
        p.app->applicationWillTerminate();
        feed->installAtQuit();
        QVERIFY(shown);
        // The program ends after it: the window promises no restart.
        QCOMPARE(title, u"Installing the update"_qs);
        QCOMPARE(message, u"Vorla AI closes when the installation is done."_qs);
        QVERIFY(p.installedThePackage());
        QVERIFY(p.relaunched.isEmpty());
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopUpdates, QApplication)
#include "tst_desktop_updates.moc"
