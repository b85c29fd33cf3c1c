// The program's panel with the real web chat and web sign-in against the fake service over
// TLS: the chat surface shows in the panel and its pages are never reloaded to be shown.

#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"
#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "webchat/StagingWebChat.h"
#include "webchat/WebEngineSetup.h"
#include "webchat/WebSignIn.h"

#include "DelegateSteps.h"
#include "DesktopSession.h"
#include "FakeKeyboard.h"
#include "FakeService.h"
#include "QuickItems.h"
#include "ShellFakes.h"
#include "TestClock.h"
#include "WebEngineTestSetup.h"

#include "config/Settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;

using VorlaTest::findItem;

namespace {

const QString serviceHost = QStringLiteral("chat.vorla.test");
constexpr int pageTimeout = 20000;

// The delegate with the real web chat and sign-in, signed out, before launching.
struct App {
    FakeService service;
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    VorlaTest::FakeKeyboard keyboard;
    VorlaShell::SystemDesktop systemDesktop;
    QQmlEngine engine;
    // The real web chat, owned by the model.
    StagingWebChat* chat = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    App()
    {
        // The tour has been seen, so a signed-out launch opens the chat.
        settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        service.serveTls(QSslCertificate(FakeService::tlsFixture("webchat.crt"), QSsl::Pem),
                         QSslKey(FakeService::tlsFixture("webchat.key"), QSsl::Ec, QSsl::Pem));
        service.route("GET", "/login", ScriptedResponse::html("<!doctype html><p>Sign in</p>"));
        const VorlaCore::Endpoint endpoint(QStringLiteral("https"), serviceHost, service.port());
        auto webChat =
            std::make_unique<StagingWebChat>(engine, clock, [](const VorlaCore::CookieStorage*) {});
        chat = webChat.get();
        NotchModel::Children children{std::make_unique<VorlaTest::FakeRecorder>(log),
                                      std::make_unique<VorlaTest::FakeNotifications>(log),
                                      std::move(webChat),
                                      std::make_unique<WebSignIn>(engine, clock, endpoint),
                                      std::make_unique<VorlaTest::FakeVault>(log),
                                      std::make_unique<VorlaTest::FakeGoogle>(log)};
        delegate =
            std::make_unique<AppDelegate>(NotchModel::Environment{endpoint, clock, settings, {}},
                                          std::move(children), systemDesktop.with(keyboard));
        delegate->setQmlEngine(&engine);
    }
    ~App() { VorlaTest::endDelegateWithPages(delegate); }

    QQuickWindow* panel() const { return delegate->controller()->panel(); }
    QQuickItem* shown(const QString& name) const { return findItem(panel()->contentItem(), name); }
    // The sign-in page's view as the chat surface in the panel holds it.
    QQuickItem* signInView() const
    {
        QQuickItem* host = shown(QStringLiteral("signInHost"));
        return host ? host->property("view").value<QQuickItem*>() : nullptr;
    }
    QAction* action(const QString& title) const
    {
        return VorlaTest::statusMenuAction(*delegate, title);
    }
};

} // namespace

class TestPanelWebChat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void openChatShowsTheSignInPageWithoutReloading()
    {
        App app;
        app.delegate->applicationDidFinishLaunching({});
        QVERIFY(!app.delegate->model().isSignedIn());
        QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);

        // The panel hosts the chat surface, and the surface the sign-in page.
        QVERIFY(app.shown(QStringLiteral("chatSurfaceHost")));
        QTRY_VERIFY_WITH_TIMEOUT(app.signInView(), pageTimeout);
        QPointer<QQuickItem> view = app.signInView();
        auto* signIn = dynamic_cast<WebSignIn*>(&app.delegate->model().webSignIn());
        QVERIFY(signIn);
        QCOMPARE(view.data(), signIn->webView());
        QCOMPARE(view->window(), app.panel());
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->width() > 0 && view->height() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(app.service.requestsTo("/login").size(), 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool(), pageTimeout);

        // The chat's own view, not loaded while signed out, has its parking place in the panel.
        StagingWebChat* chat = app.chat;
        QCOMPARE(&app.delegate->model().webChat(), chat);
        QVERIFY(chat->parkingHost());
        QCOMPARE(chat->parkingHost()->window(), app.panel());
        // A popup or file panel of the page takes Escape from the open panel, and gives it back.
        QVERIFY(chat->onModalChanged);
        app.keyboard.log.clear();
        chat->onModalChanged(true);
        QCOMPARE(app.keyboard.log, QStringList{QStringLiteral("unregister Escape")});
        chat->onModalChanged(false);
        QCOMPARE(app.keyboard.log.last(), QStringLiteral("register Escape"));

        // Tucked away the surface goes; "Open chat" brings the same page back, unloaded.
        app.delegate->closeChat();
        QCOMPARE(app.delegate->model().presentation() == Presentation::Chat, false);
        QTRY_VERIFY(!app.shown(QStringLiteral("signInHost")));
        QAction* open = app.action(AppDelegate::openChatTitle(AppDelegate::openChatShortcut));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(app.delegate->model().presentation(), Presentation::Chat);
        QTRY_VERIFY_WITH_TIMEOUT(app.signInView(), pageTimeout);
        QCOMPARE(app.signInView(), view.data());
        QCOMPARE(view->window(), app.panel());
        QTest::qWait(500);
        QCOMPARE(app.service.requestsTo("/login").size(), 1);
    }
};

VORLA_WEB_ENGINE_TEST_MAIN(TestPanelWebChat)

#include "tst_panel_web_chat.moc"
