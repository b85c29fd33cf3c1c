#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"

#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "panel/SecondaryWindows.h"
#include "shortcuts/GlobalShortcut.h"
#include "updates/AppUpdates.h"
#include "updates/OffUpdateFramework.h"
#include "updates/UpdateFrameworkChoice.h"

#include "DelegateSteps.h"
#include "FakeKeyboard.h"
#include "FakeService.h"
#include "FakeUpdateFramework.h"
#include "QuickItems.h"
#include "SessionCookie.h"
#include "ShellFakes.h"
#include "TestClock.h"
#include "UpdateFeedPublisher.h"

#include "config/Settings.h"

#include <QAction>
#include <QDBusConnection>
#include <QJsonObject>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace VorlaShell;
using Presentation = NotchModel::Presentation;

Q_DECLARE_METATYPE(VorlaShell::Binding)
Q_DECLARE_METATYPE(std::optional<VorlaShell::Binding>)

Q_DECLARE_METATYPE(VorlaShell::InstallKind)
using VorlaTest::ScriptedResponse;

namespace {

const QByteArray identityBody =
    R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
    R"("activeOrganization":{"id":"org_01","name":"Engines"}})";
const QByteArray agentsBody =
    R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";

// The delegate over fake children; `signedIn` puts a session cookie into the vault.
struct App {
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    VorlaTest::FakeService service;
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    VorlaTest::FakeKeyboard keyboard;
    VorlaTest::FakeUpdateFramework framework;
    VorlaShell::SystemDesktop systemDesktop;
    std::unique_ptr<AppDelegate> delegate;

    // `compositing` answers in place of the display's compositing manager when given.
    App(bool signedIn, bool tourSeen, std::function<bool()> compositing = {})
    {
        service.route("GET", "/api/v1/me", ScriptedResponse::json(200, identityBody));
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, agentsBody));
        service.route("POST", "/api/auth/sign-out", ScriptedResponse::json(200, "{}"));
        if (signedIn) {
            const QNetworkCookie session = VorlaTest::sessionCookie(service.endpoint().host());
            log.stored = {session};
        }
        if (tourSeen)
            settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        AppDelegate::Desktop desktop = systemDesktop.with(keyboard);
        if (compositing)
            desktop.compositing = std::move(compositing);
        delegate = std::make_unique<AppDelegate>(
            NotchModel::Environment{service.endpoint(), clock, settings, {}}, std::move(children),
            std::move(desktop));
    }

    QAction* action(const QString& title) const
    {
        return VorlaTest::statusMenuAction(*delegate, title);
    }
};

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void decidesWhatShowsFirst_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tourSeen");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tour");
        QTest::addColumn<Presentation>("expected");
        const QStringList flag{QStringLiteral("--onboarding")};
        QTest::newRow("first launch signed out")
            << false << false << QStringList() << true << Presentation::Resting;
        QTest::newRow("signed out after the tour")
            << false << true << QStringList() << false << Presentation::Chat;
        QTest::newRow("signed in rests")
            << true << true << QStringList() << false << Presentation::Resting;
        QTest::newRow("signed in, tour never seen, rests")
            << true << false << QStringList() << false << Presentation::Resting;
        QTest::newRow("signed in with the tour argument")
            << true << true << flag << true << Presentation::Resting;
        QTest::newRow("signed out with the tour argument after the tour")
            << false << true << flag << true << Presentation::Resting;
        QTest::newRow("only the exact argument counts")
            << false << true << QStringList{QStringLiteral("--onboarding=yes")} << false
            << Presentation::Chat;
        // The desktop entry's "Open chat" action, when it starts the program.
        QTest::newRow("signed in with the open chat argument")
            << true << true << QStringList{QStringLiteral("--open-chat")} << false
            << Presentation::Chat;
    }

    void decidesWhatShowsFirst()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, tourSeen);
        QFETCH(QStringList, arguments);
        QFETCH(bool, tour);
        QFETCH(Presentation, expected);
        App app(signedIn, tourSeen);
        QCOMPARE(app.delegate->model().isSignedIn(), signedIn);
        app.delegate->applicationDidFinishLaunching(arguments);
        QVERIFY(app.delegate->controller());
        QCOMPARE(app.delegate->model().presentation(), expected);
        QCOMPARE(app.delegate->model().onboarding() != nullptr, tour);
        QWindow* window = app.delegate->model().onboardingWindow();
        QCOMPARE(window != nullptr, tour);
        if (tour) {
            QVERIFY(window->isVisible());
            QCOMPARE(window->title(), u"Welcome to Vorla AI"_qs);
        }
    }

    // The tray's item names the key that opens the chat, and only one that is bound: as the
    // desktop binds it, whenever it does.
    void openChatTitleNamesTheBoundTrigger_data()
    {
        using State = Binding::State;
        QTest::addColumn<bool>("taken");
        QTest::addColumn<Binding>("binding");
        QTest::addColumn<QString>("title");
        QTest::newRow("bound as registered") << false << Binding{} << "Open chat    Ctrl+Alt+Space";
        QTest::newRow("the desktop bound another one")
            << false << Binding{State::Bound, u"Super+Space"_qs} << "Open chat    Super+Space";
        QTest::newRow("the desktop still asks")
            << false << Binding{State::Asking, {}} << "Open chat";
        QTest::newRow("the desktop bound none")
            << false << Binding{State::Unbound, {}} << "Open chat";
        QTest::newRow("held by another program") << true << Binding{} << "Open chat";
    }

    void openChatTitleNamesTheBoundTrigger()
    {
        QFETCH(bool, taken);
        QFETCH(Binding, binding);
        QFETCH(QString, title);
        App app(true, true);
        if (taken)
            app.keyboard.takenElsewhere = {GlobalShortcut::openChord};
        app.keyboard.bind(GlobalShortcut::openChord, binding);
        app.delegate->applicationDidFinishLaunching({});
        QAction* open = app.delegate->statusMenu()->actions().first();
        QCOMPARE(open->text(), title);
        // The item still opens the chat.
        open->trigger();
        QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);
    }

    // The tour's last step names the trigger the tray's item shows, whether the desktop
    // bound it before the launch or while the tour runs, and its keycaps are its keys; where
    // none is bound, neither names one, and the tour says how else to open Vorla.
    void theTourNamesTheTriggerOfTheTray_data()
    {
        using State = Binding::State;
        QTest::addColumn<Binding>("atLaunch");
        QTest::addColumn<std::optional<Binding>>("duringTheTour");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("bound as registered")
            << Binding{} << std::optional<Binding>() << "Ctrl+Alt+Space"
            << QStringList{"Ctrl", "Alt", "space"};
        QTest::newRow("bound before the launch")
            << Binding{State::Bound, u"Super+Space"_qs} << std::optional<Binding>() << "Super+Space"
            << QStringList{"Super", "space"};
        QTest::newRow("bound while the tour runs")
            << Binding{State::Asking, {}}
            << std::optional(Binding{State::Bound, u"Ctrl+Shift+V"_qs}) << "Ctrl+Shift+V"
            << QStringList{"Ctrl", "Shift", "V"};
        QTest::newRow("none bound")
            << Binding{State::Asking, {}} << std::optional(Binding{State::Unbound, {}}) << QString()
            << QStringList();
    }

    void theTourNamesTheTriggerOfTheTray()
    {
        QFETCH(Binding, atLaunch);
        QFETCH(std::optional<Binding>, duringTheTour);
        QFETCH(QString, shown);
        QFETCH(QStringList, keys);
        App app(false, false);
        app.keyboard.bind(GlobalShortcut::openChord, atLaunch);
        app.delegate->applicationDidFinishLaunching({});
        Onboarding* tour = app.delegate->model().onboarding();
        QVERIFY(tour);
        tour->setIntroDone(true);
        for (int i = 0; i < 4; ++i)
            tour->next();
        QCOMPARE(tour->step(), Onboarding::Step::Ready);
        if (duringTheTour)
            app.keyboard.bind(GlobalShortcut::openChord, *duringTheTour);

        QCOMPARE(app.delegate->statusMenu()->actions().first()->text(),
                 AppDelegate::openChatTitle(shown));
        QCOMPARE(tour->instruction(),
                 shown.isEmpty() ? u"Click the Vorla mark to open Vorla, or bind a shortcut to "
                                   "vorla-ai in your desktop’s keyboard settings. Now sign in to "
                                   "meet your assistant."_qs
                                 : QStringLiteral("Press ") + shown +
                                       u" to open Vorla from any app. Now sign in to meet "
                                       "your assistant."_qs);
        auto* window = qobject_cast<QQuickView*>(app.delegate->model().onboardingWindow());
        QVERIFY(window);
        QQuickItem* row = VorlaTest::findItem(window->rootObject(), QStringLiteral("readyKeys"));
        QVERIFY(row);
        QStringList drawn;
        for (const QQuickItem* key : row->childItems()) {
            if (key->property("symbol").isValid())
                drawn << key->property("symbol").toString();
        }
        QCOMPARE(drawn, keys);
        // The card cross-fades to a new text.
        QQuickItem* instruction =
            VorlaTest::findItem(window->rootObject(), QStringLiteral("instruction"));
        QVERIFY(instruction);
        QTRY_COMPARE(instruction->property("text").toString(), tour->instruction());
    }

    // Where no tray shows the status menu (stock GNOME), the pill's context click offers it;
    // where a tray does, the pill keeps its clicks.
    void thePillOffersTheMenuWithoutATray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray host") << false;
        QTest::newRow("a tray host") << true;
    }
    void thePillOffersTheMenuWithoutATray()
    {
        QFETCH(bool, tray);
        App app(true, true);
        app.delegate->setTrayAvailable([tray] { return tray; });
        app.delegate->applicationDidFinishLaunching({});
        QQuickWindow* pill = app.delegate->controller()->panel();
        QVERIFY(QTest::qWaitForWindowExposed(pill));
        QMenu* menu = app.delegate->statusMenu();
        QVERIFY(!menu->isVisible());
        QTest::mouseClick(pill, Qt::RightButton, {}, QPoint(pill->width() / 2, 8));
        QTRY_COMPARE(menu->isVisible(), !tray);
        QCOMPARE(app.delegate->model().presentation(), Presentation::Resting);
        if (!tray) {
            menu->actions().first()->trigger();
            QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);
        }
        menu->hide();
    }

    void checkForUpdatesStaysGreyWithoutAnUpdater()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        QVERIFY(app.delegate->updates());
        QAction* check = app.action(QStringLiteral("Check for Updates…"));
        QVERIFY(check);
        QVERIFY(!check->isEnabled());
        emit app.delegate->statusMenu()->aboutToShow();
        QVERIFY(!check->isEnabled());
        // The banner's actions reach the update driver through the model.
        QCOMPARE(app.delegate->model().updateRequests(),
                 static_cast<UpdateRequests*>(app.delegate->updates()));
    }

    // The item asks the framework afresh each time the menu opens, and checks when chosen.
    void checkForUpdatesFollowsTheFramework()
    {
        App app(true, true);
        app.delegate->setUpdateFramework(app.framework.factory());
        app.delegate->applicationDidFinishLaunching({});
        QAction* check = app.action(QStringLiteral("Check for Updates…"));
        QVERIFY(check);
        app.framework.canCheck = false;
        emit app.delegate->statusMenu()->aboutToShow();
        QVERIFY(!check->isEnabled());
        for (const QAction* action : app.delegate->statusMenu()->actions())
            QCOMPARE(action->isEnabled(), action != check);
        app.framework.canCheck = true;
        emit app.delegate->statusMenu()->aboutToShow();
        QVERIFY(check->isEnabled());
        check->trigger();
        QCOMPARE(app.framework.checkRequests, 1);
        QCOMPARE(app.framework.created, 1);
        QCOMPARE(app.framework.starts, 1);
    }

    // The framework as the program chooses it at launch: the item is offered only with a feed
    // and the installed program; otherwise it stays grey and the log says why.
    void checkForUpdatesFollowsTheChoice_data()
    {
        QTest::addColumn<bool>("feed");
        QTest::addColumn<InstallKind>("install");
        QTest::addColumn<QString>("offReason");
        QTest::newRow("no feed") << false << InstallKind::DebianPackage
                                 << OffUpdateFramework::configuredReason();
        QTest::newRow("feed, build folder")
            << true << InstallKind::BuildFolder << OffUpdateFramework::buildFolderReason;
        QTest::newRow("feed, installed") << true << InstallKind::DebianPackage << QString();
    }
    void checkForUpdatesFollowsTheChoice()
    {
        QFETCH(bool, feed);
        QFETCH(InstallKind, install);
        QFETCH(QString, offReason);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        VorlaTest::UpdateFeedPublisher publisher;
        QJsonObject info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")},
                         {QStringLiteral("CFBundleVersion"), QStringLiteral("10")}};
        if (feed) {
            info.insert(QStringLiteral("VorlaUpdateFeedURL"),
                        QStringLiteral("https://updates.vorla.ai/appcast.xml"));
            info.insert(QStringLiteral("VorlaUpdatePublicKey"), publisher.publicKeyText());
        }
        App app(true, true);
        app.delegate->setUpdateFramework(
            chooseUpdateFramework(info, install, app.clock,
                                  FeedEnvironment{.bus = QDBusConnection(QStringLiteral("no bus")),
                                                  .cacheFolder = cache.path(),
                                                  .program = QStringLiteral("/usr/bin/vorla-ai"),
                                                  .architecture = QStringLiteral("amd64"),
                                                  .relaunch = [](const QString&) {},
                                                  .dpkgAdminDir = QString()}));
        if (!offReason.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, qPrintable(AppUpdates::offLogPrefix + offReason));
        app.delegate->applicationDidFinishLaunching({});
        QAction* check = app.action(QStringLiteral("Check for Updates…"));
        QVERIFY(check);
        QCOMPARE(check->isEnabled(), offReason.isEmpty());
        emit app.delegate->statusMenu()->aboutToShow();
        QCOMPARE(check->isEnabled(), offReason.isEmpty());
    }

    void buildsTheTrayIconAndItsMenu()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        QSystemTrayIcon* tray = app.delegate->statusItem();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("Vorla AI"));
        QVERIFY(!tray->icon().isNull());
        QCOMPARE(tray->contextMenu(), app.delegate->statusMenu());

        QStringList titles;
        for (const QAction* action : app.delegate->statusMenu()->actions())
            titles << (action->isSeparator() ? QString() : action->text());
        QCOMPARE(
            titles,
            QStringList({QStringLiteral("Open chat    Ctrl+Alt+Space"),
                         QStringLiteral("Record / send voice message"),
                         QStringLiteral("Tuck away    Esc"), QStringLiteral("Open full app"),
                         QString(), QStringLiteral("Appearance…"), QStringLiteral("About Vorla AI"),
                         QStringLiteral("Check for Updates…"), QStringLiteral("Sign out"),
                         QStringLiteral("Quit Vorla AI")}));
        for (const QAction* action : app.delegate->statusMenu()->actions())
            QCOMPARE(action->isEnabled(), action->text() != QStringLiteral("Check for Updates…"));
    }

    void menuItemsDriveTheModel()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        app.action(QStringLiteral("Open chat    Ctrl+Alt+Space"))->trigger();
        QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);
        app.action(QStringLiteral("Tuck away    Esc"))->trigger();
        QCOMPARE(app.delegate->model().presentation(), Presentation::Resting);
    }

    // The tray's items that only bring up a window of the panel.
    void windowItemsShowTheirWindows_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("about");
        QTest::newRow("About") << u"About Vorla AI"_qs << true;
        QTest::newRow("Appearance") << u"Appearance…"_qs << false;
    }

    void windowItemsShowTheirWindows()
    {
        QFETCH(QString, title);
        QFETCH(bool, about);
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        app.action(title)->trigger();
        SecondaryWindows& windows = app.delegate->controller()->windows();
        QQuickWindow* window = about ? windows.about() : windows.appearance();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QQuickWindow* other = about ? windows.appearance() : windows.about();
        QVERIFY(!other || !other->isVisible());
    }

    // The panel asks the compositing query it was handed: without a compositor it cuts itself
    // to its content and its backdrop is opaque.
    void thePanelAsksTheGivenCompositing_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("a compositor draws the desktop") << true;
        QTest::newRow("none does") << false;
    }

    void thePanelAsksTheGivenCompositing()
    {
        QFETCH(bool, compositing);
        App app(true, true, [compositing] { return compositing; });
        app.delegate->applicationDidFinishLaunching({});
        PanelController& controller = *app.delegate->controller();
        QCOMPARE(controller.masked(), !compositing);
        QCOMPARE(controller.viewState().opaqueBackdrop(), !compositing);
    }

    void signingOutOpensTheChatAfterwards()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        QCOMPARE(app.delegate->model().presentation(), Presentation::Resting);
        app.action(QStringLiteral("Sign out"))->trigger();
        QTRY_COMPARE(app.delegate->model().presentation(), Presentation::Chat);
        QVERIFY(!app.delegate->model().isSignedIn());
    }

    void aReopenOpensTheChat()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        app.delegate->applicationShouldHandleReopen();
        QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);
    }

    void terminationShutsThePanelDown()
    {
        App app(true, true);
        app.delegate->applicationDidFinishLaunching({});
        app.log.calls.clear();
        app.delegate->applicationWillTerminate();
        QVERIFY(app.log.calls.contains(QStringLiteral("webChat.unload")));
        QVERIFY(!app.delegate->controller()->panel()->isVisible());
        QVERIFY(app.keyboard.log.contains(QStringLiteral("remove handler")));
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_app_delegate.moc"
