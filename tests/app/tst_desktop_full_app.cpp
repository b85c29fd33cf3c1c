// The full-app window on the real X11 desktop, with the real web sign-in pages in QtWebEngine
// and the real keyboard: whatever a signed-out member does at size full ends on the sign-in
// page in that window, the open key gives that window the keys, and Escape tucks it away (in
// the panel too, once the appearance popover it closes first is gone).

#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"
#include "chatview/ChatViewRules.h"
#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "panel/SecondaryWindows.h"
#include "platform/X11KeyboardBackend.h"
#include "webchat/WebEngineSetup.h"
#include "webchat/WebSignIn.h"

#include "ChatViewFakes.h"
#include "DelegateSteps.h"
#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "QuickItems.h"
#include "ScriptedChat.h"
#include "SessionCookie.h"
#include "ShellFakes.h"
#include "TestClock.h"
#include "WebEngineTestSetup.h"

#include "config/Settings.h"
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace VorlaShell;
using NotchGeometry::ChatSize;
using Presentation = NotchModel::Presentation;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::xdotool;

namespace {

const QString pagesHost = QStringLiteral("chat.vorla.test");
constexpr int pageTimeout = 20000;

// The sign-in page: one field, which tells the service what was typed into it.
const QByteArray loginPage = R"(<!doctype html><html><body>
<input id="email" autofocus>
<script>
const field = document.getElementById("email");
field.addEventListener("input", () => fetch("/seen/text", {method: "POST", body: field.value}));
</script></body></html>)";

// The chat page: one field, whose text becomes the page's title.
const QByteArray chatPage = R"(<!doctype html><html><head><title>chat</title></head><body>
<textarea id="composer" autofocus></textarea>
<script>
const composer = document.getElementById("composer");
composer.addEventListener("input", () => { document.title = composer.value; });
</script></body></html>)";

// The X server's input focus.
WId inputFocus()
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!process.waitForFinished(10000))
        return 0;
    return process.readAllStandardOutput().trimmed().toULongLong();
}

// Types a probe key into the focused field until the page hears it, then empties the field.
// A page shown with its window takes keys about half a second after the window has the X
// focus on Xvfb; what is typed before that is lost, so the test types only then.
bool typeOnceTheFieldHearsIt(const std::function<bool()>& heard)
{
    QElapsedTimer waited;
    waited.start();
    while (!heard()) {
        if (waited.elapsed() > 5000 || !xdotool({QStringLiteral("type"), QStringLiteral("x")}))
            return false;
        QTest::qWait(50);
    }
    qInfo("the page heard the first key %lld ms after the window had the X focus",
          waited.elapsed());
    return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
}

// The program as main() assembles it on the desktop, with the real keyboard and the real web
// sign-in against a TLS fake service of its pages; the service's API, the chat socket and the
// chat page are fakes. The tour has been seen.
struct App {
    FakeService pages;
    FakeService service;
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    VorlaTest::ScriptedChat chat;
    X11KeyboardBackend keyboard{clock};
    VorlaShell::SystemDesktop systemDesktop;
    QQmlEngine engine;
    VorlaTest::FakeChatPage* page = nullptr;
    std::unique_ptr<QQuickItem> chatView;
    std::unique_ptr<AppDelegate> delegate;

    App(bool signedIn, ChatSize size)
    {
        settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        VorlaShell::PanelSettings::setChatSize(settings, size);
        pages.serveTls(QSslCertificate(FakeService::tlsFixture("webchat.crt"), QSsl::Pem),
                       QSslKey(FakeService::tlsFixture("webchat.key"), QSsl::Ec, QSsl::Pem));
        pages.route("GET", "/login", ScriptedResponse::html(loginPage));
        pages.route("POST", "/seen/text",
                    ScriptedResponse{.status = 204, .headers = {}, .body = {}});
        using Fixture = VorlaTest::ShellModelFixture;
        service.route("GET", Fixture::mePath, ScriptedResponse::json(200, Fixture::identityBody));
        service.route("GET", Fixture::agentsPath, ScriptedResponse::json(200, Fixture::agentsBody));
        service.route("GET", Fixture::historyPath,
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        service.route("POST", "/api/auth/sign-out", ScriptedResponse::json(200, "{}"));
        if (signedIn) {
            const QNetworkCookie session = VorlaTest::sessionCookie(service.endpoint().host());
            log.stored = {session};
        }
        auto fakePage = std::make_unique<VorlaTest::FakeChatPage>();
        page = fakePage.get();
        NotchModel::Children children{
            std::make_unique<VorlaTest::FakeRecorder>(log),
            std::make_unique<VorlaTest::FakeNotifications>(log),
            std::move(fakePage),
            std::make_unique<WebSignIn>(
                engine, clock,
                VorlaCore::Endpoint(QStringLiteral("https"), pagesHost, pages.port())),
            std::make_unique<VorlaTest::FakeVault>(log),
            std::make_unique<VorlaTest::FakeGoogle>(log)};
        delegate = std::make_unique<AppDelegate>(
            NotchModel::Environment{service.endpoint(),
                                    clock,
                                    settings,
                                    {},
                                    [this](const VorlaCore::Agent&) { return chat.factory()(); }},
            std::move(children), systemDesktop.with(keyboard));
        delegate->setQmlEngine(&engine);
    }
    ~App()
    {
        VorlaTest::endDelegateWithPages(delegate);
        chatView.reset();
        QTest::qWait(50);
    }

    NotchModel& model() const { return delegate->model(); }
    QQuickView* fullApp() const
    {
        return static_cast<QQuickView*>(delegate->controller()->windows().fullApp());
    }
    // The sign-in page's view where the full-app window's chat surface holds it.
    QQuickItem* signInViewInFullApp() const
    {
        if (!fullApp() || !fullApp()->rootObject())
            return nullptr;
        QQuickItem* host = VorlaTest::findItem(fullApp()->rootObject(), u"signInHost"_qs);
        return host ? host->property("view").value<QQuickItem*>() : nullptr;
    }
    QAction* action(const QString& title) const
    {
        return VorlaTest::statusMenuAction(*delegate, title);
    }
    QByteArray typedOnTheSignInPage() const
    {
        const auto posts = pages.requestsTo("/seen/text");
        return posts.isEmpty() ? QByteArray() : posts.last().body;
    }
    bool stepUntil(const std::function<bool()>& done) { return VorlaTest::stepUntil(clock, done); }
    // The chat's one view: a page with a composer, the web chat's once signed in.
    bool connect()
    {
        if (!QTest::qWaitFor([this] { return chat.socketCount() > 0; }, 10000))
            return false;
        chat.sendsReady();
        if (!QTest::qWaitFor(
                [this] {
                    const auto* conversation = model().session().conversation();
                    return conversation && conversation->connection() ==
                                               RorUdad::LiveConversation::Connection::Connected;
                },
                10000))
            return false;
        QQmlComponent component(&engine);
        component.setData("import QtWebEngine\nWebEngineView {}", QUrl());
        chatView.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!chatView)
            return false;
        QMetaObject::invokeMethod(
            chatView.get(), "loadHtml", Q_ARG(QString, QString::fromUtf8(chatPage)),
            Q_ARG(QUrl, QUrl(QStringLiteral("https://chat.vorla.test/agent"))));
        page->setView(chatView.get());
        return true;
    }
    // Another program's window has the keys.
    bool focusElsewhere(QWindow& elsewhere)
    {
        elsewhere.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
        elsewhere.setGeometry(40, 600, 200, 100);
        elsewhere.show();
        elsewhere.requestActivate();
        return QTest::qWaitFor([&] { return inputFocus() == elsewhere.winId(); }, 5000);
    }
};

} // namespace

class TestDesktopFullApp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session runs this test on the xcb platform");
        QStandardPaths::setTestModeEnabled(true);
    }

    // Signed out at size full, every road ends on the sign-in page in the full-app window: a
    // launch with "full" saved, "Open full app" from the tray, and "Sign out" there.
    void signedOutAtFullShowsTheSignInPage_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("launch with full saved") << u"launch"_qs;
        QTest::newRow("open full app signed out") << u"open full app"_qs;
        QTest::newRow("sign out at full size") << u"sign out"_qs;
    }

    void signedOutAtFullShowsTheSignInPage()
    {
        QFETCH(QString, road);
        const bool signedIn = road == u"sign out";
        App app(signedIn, road == u"open full app" ? ChatSize::Compact : ChatSize::Full);
        app.delegate->applicationDidFinishLaunching({});
        QPointer<QQuickItem> panelsPage;
        if (road == u"open full app") {
            // The panel shows the page first; the full-app window then takes the same one.
            QCOMPARE(app.model().presentation(), Presentation::Chat);
            auto* signIn = dynamic_cast<WebSignIn*>(&app.model().webSignIn());
            QTRY_VERIFY_WITH_TIMEOUT(signIn->webView() && signIn->webView()->window() ==
                                                              app.delegate->controller()->panel(),
                                     pageTimeout);
            panelsPage = signIn->webView();
            QTRY_COMPARE_WITH_TIMEOUT(app.pages.requestsTo("/login").size(), 1, pageTimeout);
            app.action(u"Open full app"_qs)->trigger();
        } else if (road == u"sign out") {
            QVERIFY(app.connect());
            app.model().openChat();
            QCOMPARE(app.model().presentation(), Presentation::Window);
            QTRY_COMPARE(app.chatView->window(), app.fullApp());
            app.action(u"Sign out"_qs)->trigger();
            QTRY_VERIFY(!app.model().isSignedIn());
        }

        QTRY_COMPARE(app.model().presentation(), Presentation::Window);
        QVERIFY(app.fullApp()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.signInViewInFullApp(), pageTimeout);
        QQuickItem* view = app.signInViewInFullApp();
        QCOMPARE(view->window(), app.fullApp());
        QVERIFY(view->isVisible());
        QVERIFY(view->width() > 400 && view->height() > 300);
        QTRY_COMPARE_WITH_TIMEOUT(app.pages.requestsTo("/login").size(), 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool(), pageTimeout);
        QCOMPARE(view->property("url").toUrl().path(), u"/login"_qs);
        // The one sign-in page: moved, never loaded again.
        if (panelsPage)
            QCOMPARE(view, panelsPage.data());
        QTest::qWait(300);
        QCOMPARE(app.pages.requestsTo("/login").size(), 1);
    }

    // After the open key at size full the full-app window has the X input focus, also when
    // another program's window had it over the shown window, and the keys reach the sign-in
    // page's field; Escape there tucks the window away.
    void theOpenKeyGivesTheFullAppWindowTheKeys()
    {
        App app(false, ChatSize::Full);
        app.delegate->applicationDidFinishLaunching({});
        QTRY_VERIFY_WITH_TIMEOUT(app.signInViewInFullApp(), pageTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(app.pages.requestsTo("/login").size(), 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!app.signInViewInFullApp()->property("loading").toBool(),
                                 pageTimeout);

        QRasterWindow elsewhere;
        QVERIFY(app.focusElsewhere(elsewhere));
        QVERIFY(xdotool({u"key"_qs, u"ctrl+alt+space"_qs}));
        QVERIFY(app.stepUntil([&] { return app.model().presentation() == Presentation::Window; }));
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), app.fullApp()->winId(), 5000);
        QTRY_VERIFY(app.fullApp()->isActive());
        QVERIFY(typeOnceTheFieldHearsIt([&] { return !app.typedOnTheSignInPage().isEmpty(); }));
        QVERIFY(xdotool({u"type"_qs, u"--delay"_qs, u"50"_qs, u"ada"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(app.typedOnTheSignInPage(), QByteArray("ada"), pageTimeout);

        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QTRY_COMPARE(app.model().presentation(), Presentation::Resting);
        QTRY_VERIFY(!app.fullApp()->isVisible());
    }

    // Signed in, the open key at size full gives the keys to the chat's page in the full-app
    // window, and Escape tucks it away.
    void theOpenKeyGivesTheChatTheKeys()
    {
        App app(true, ChatSize::Full);
        app.delegate->applicationDidFinishLaunching({});
        QCOMPARE(app.model().presentation(), Presentation::Resting);
        QVERIFY(app.connect());
        QTRY_COMPARE_WITH_TIMEOUT(app.chatView->property("title").toString(), u"chat"_qs,
                                  pageTimeout);

        QRasterWindow elsewhere;
        QVERIFY(app.focusElsewhere(elsewhere));
        QVERIFY(xdotool({u"key"_qs, u"ctrl+alt+space"_qs}));
        QVERIFY(app.stepUntil([&] { return app.model().presentation() == Presentation::Window; }));
        QTRY_COMPARE(app.chatView->window(), app.fullApp());
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), app.fullApp()->winId(), 5000);
        QTRY_VERIFY(app.chatView->hasActiveFocus());
        QVERIFY(typeOnceTheFieldHearsIt(
            [&] { return app.chatView->property("title").toString() != u"chat"_qs; }));
        QVERIFY(xdotool({u"type"_qs, u"--delay"_qs, u"50"_qs, u"hello"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(app.chatView->property("title").toString(), u"hello"_qs,
                                  pageTimeout);

        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QTRY_COMPARE(app.model().presentation(), Presentation::Resting);
        QTRY_VERIFY(!app.fullApp()->isVisible());
    }

    // "About Vorla AI" in the full-app window, clicked with the real pointer or set off with
    // the real keyboard, hides that window from its own button's handler and shows About; the
    // full-app window opens again with a working view.
    void aboutInTheFullAppWindow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("click") << u"click"_qs;
        QTest::newRow("return") << u"Return"_qs;
        QTest::newRow("space") << u"space"_qs;
    }

    void aboutInTheFullAppWindow()
    {
        QFETCH(QString, way);
        App app(true, ChatSize::Full);
        app.delegate->applicationDidFinishLaunching({});
        QVERIFY(app.connect());
        app.model().openChat();
        QCOMPARE(app.model().presentation(), Presentation::Window);
        QTRY_COMPARE(app.chatView->window(), app.fullApp());
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), app.fullApp()->winId(), 5000);
        const auto about = [&app]() -> QQuickItem* {
            QQuickItem* capsule =
                VorlaTest::findItem(app.fullApp()->rootObject(), u"actionsCapsule"_qs);
            return capsule
                       ? VorlaTest::findItem(
                             capsule,
                             QStringLiteral("chatAction%1").arg(int(ChatViewRules::Control::About)))
                       : nullptr;
        };
        QTRY_VERIFY(about() && about()->isVisible() && about()->width() > 0);
        if (way == u"click") {
            const std::optional<QPoint> at = VorlaTest::settledMiddle(about());
            QVERIFY(at);
            QVERIFY(VorlaTest::moveTo(*at));
            QVERIFY(VorlaTest::button("click"));
        } else {
            about()->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(xdotool({u"key"_qs, way}));
        }
        QTRY_VERIFY(app.delegate->controller()->windows().about() &&
                    app.delegate->controller()->windows().about()->isVisible());
        QTRY_VERIFY(!app.fullApp()->isVisible());
        QCOMPARE(app.model().presentation(), Presentation::Resting);

        app.delegate->controller()->windows().about()->close();
        app.model().openChat();
        QCOMPARE(app.model().presentation(), Presentation::Window);
        QTRY_COMPARE(app.chatView->window(), app.fullApp());
        QTRY_VERIFY(about() && about()->isVisible());
    }

    // In the large panel the appearance popover, opened with the real pointer, takes the first
    // Escape of the real keyboard; the next tucks the chat away.
    void escapeInThePanelClosesTheAppearancePopoverFirst()
    {
        App app(true, ChatSize::Large);
        app.delegate->applicationDidFinishLaunching({});
        QVERIFY(app.connect());
        QRasterWindow elsewhere;
        QVERIFY(app.focusElsewhere(elsewhere));
        QVERIFY(xdotool({u"key"_qs, u"ctrl+alt+space"_qs}));
        QVERIFY(app.stepUntil([&] { return app.model().presentation() == Presentation::Chat; }));
        auto* panel = static_cast<QQuickView*>(app.delegate->controller()->panel());
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), panel->winId(), 5000);

        QQuickItem* appearance = VorlaTest::findItem(
            panel->rootObject(),
            QStringLiteral("chatAction%1").arg(int(ChatViewRules::Control::Appearance)));
        QVERIFY(appearance);
        // Gone with the chat, should Escape close that.
        const QPointer<QObject> popover =
            appearance->parentItem()->findChild<QObject*>(u"appearancePopover"_qs);
        QVERIFY(popover);
        QTRY_VERIFY(appearance->isVisible() && appearance->width() > 0);
        // Clicked where the panel has grown to.
        const QQuickItem* frame = VorlaTest::findItem(panel->rootObject(), u"panel"_qs);
        const NotchViewState& view = app.delegate->controller()->viewState();
        QVERIFY(frame);
        QTRY_VERIFY(frame->width() == view.panelWidth() && frame->height() == view.panelHeight());
        const std::optional<QPoint> at = VorlaTest::settledMiddle(appearance);
        QVERIFY(at);
        QVERIFY(VorlaTest::moveTo(*at));
        QVERIFY(VorlaTest::button("click"));
        QTRY_VERIFY(popover->property("opened").toBool());

        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QTRY_VERIFY(popover && !popover->property("visible").toBool());
        QTest::qWait(300);
        QCOMPARE(app.model().presentation(), Presentation::Chat);

        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QTRY_COMPARE(app.model().presentation(), Presentation::Resting);
    }
};

VORLA_WEB_ENGINE_TEST_MAIN(TestDesktopFullApp)

#include "tst_desktop_full_app.moc"
