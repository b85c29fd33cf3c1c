// The chat web view and the web sign-in against the fake service over TLS, reached by a host
// name: a test CA in a temporary NSS database, the name mapped to 127.0.0.1 in Chromium.

#include "chatview/SharedChatView.h"
#include "webchat/StagingWebChat.h"
#include "webchat/WebEngineSetup.h"
#include "webchat/WebSignIn.h"

#include "DesktopSession.h"
#include "FakeService.h"
#include "TestClock.h"
#include "WebEngineTestSetup.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace VorlaShell;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;

namespace {

// The endpoint, the cookies and the certificate all have to agree on this name.
const QString serviceHost = QStringLiteral("chat.vorla.test");
// Milliseconds, as an upper limit: the waits that take it end as soon as their condition holds.
constexpr int pageTimeout = 20000;

// With the defaults this is a bare status. The /seen/ routes use it with 204, because what counts
// there is that the request arrived.
ScriptedResponse answer(int status, VorlaCore::HeaderList headers = {}, QByteArray body = {})
{
    ScriptedResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

// The chat page: it tells the fake service what the companion sends it, opens the search
// control and closes overlays when asked, and reports through report({...}).
const QByteArray chatPage = R"(<!doctype html><html><head><title>Chat</title></head><body>
<p>chat</p>
<script>
document.addEventListener("vorla:configure", e => fetch("/seen/configure", {method: "POST", body: e.detail}));
document.addEventListener("vorla:open-control", e => { if (e.detail === "search") e.preventDefault(); });
document.addEventListener("vorla:dismiss-overlay", e => e.preventDefault());
function report(o) { document.dispatchEvent(new CustomEvent("vorla:report", {detail: JSON.stringify(o)})); }
</script></body></html>)";

// A file input over the whole page that tells the fake service what was chosen.
const QByteArray uploadPage = R"(<!doctype html><html><body style="margin:0">
<input type="file" id="files" multiple style="position:fixed;left:0;top:0;width:100%;height:100%">
<script>
document.getElementById("files").addEventListener("change", e => {
  const names = Array.from(e.target.files).map(f => f.name).join(",");
  fetch("/seen/files?names=" + encodeURIComponent(names));
});
</script></body></html>)";

const QByteArray popupPage = R"(<!doctype html><html><body><p>connect</p></body></html>)";

// Posts `messages` (JavaScript values), in order, straight to the bridge from the script
// world of the page's companion, past the companion's own checks. One channel for all: a
// second channel on the same transport would take the first one's answers.
QString postFromCompanionWorld(const QStringList& messages)
{
    // A world without the channel ends the script quietly, so where no bridge is expected a test
    // can tell just by the message having no effect. The messages are pasted in as source text:
    // {"'text'", "null"} becomes ['text', null].
    return QStringLiteral(
               "(function () {"
               "  if (typeof QWebChannel !== 'function' || typeof qt !== 'object') return;"
               "  new QWebChannel(qt.webChannelTransport, function (c) {"
               "    [%1].forEach(function (m) { c.objects.vorlaCompanion.post(m); }); });"
               "})();")
        .arg(messages.join(u", "));
}

// The call goes by name, since the view is known here as a plain QQuickItem, and it returns before
// the script has had its effect: callers have to wait for something the script causes. The default
// world is the page's own; messages to the bridge go through ApplicationWorld.
void runJavaScript(QQuickItem* view, const QString& code,
                   quint32 world = QWebEngineScript::MainWorld)
{
    QVERIFY(view);
    QVERIFY(
        QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, code), Q_ARG(uint, world)));
}

// Chooses `path` in an open file dialog the way a member would. QFileDialog::selectFile leaves
// the file name box alone while it has keyboard focus, and whether the dialog's window has
// been activated by then is a matter of timing: take the focus away first.
void choose(QFileDialog* dialog, const QString& path)
{
    if (QWidget* focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
}

// The value is made from the name, so a test can tell which cookie arrived: skelvane_session
// carries "value-of-skelvane_session". A domain with a leading dot makes a cookie for the
// subdomains too, one without it stays with the host.
QNetworkCookie cookie(const QByteArray& name, const QString& domain, bool secure = true)
{
    QNetworkCookie c(name, "value-of-" + name);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    c.setSecure(secure);
    c.setHttpOnly(true);
    return c;
}

QByteArrayList names(const QList<QNetworkCookie>& cookies)
{
    QByteArrayList result;
    for (const QNetworkCookie& c : cookies)
        result.append(c.name());
    return result;
}

// The resident memory of this process and every process below it (the web engine's
// helpers), in MB.
double residentMegabytes()
{
    QList<qint64> pids{QCoreApplication::applicationPid()};
    // The list is taken once, so a process that starts during the count is left out.
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    // Directory order says nothing about who started whom, so the list is gone through until a
    // pass finds no new child. If 50 is a child of this process and 40 a child of 50, the first
    // pass may add just 50 and the second then adds 40.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString& entry : all) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pids.contains(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process may have ended since the listing; it is passed over, here and in the sum
            // below.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The second field of stat is the command name in parentheses, which may itself hold
            // spaces or parentheses. Splitting starts after the last one, so "7 (a b) S 1" leaves
            // "S" at index 0 and the parent's id "1" at index 1.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && pids.contains(fields.at(1).toLongLong())) {
                pids.append(pid);
                grew = true;
            }
        }
    }
    double kilobytes = 0;
    for (qint64 pid : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The line reads like "VmRSS:   1234 kB"; the first word after the label is the
            // number. Memory shared between processes is counted once for each of them, so the sum
            // suits comparisons better than absolute claims.
            if (line.startsWith("VmRSS:"))
                kilobytes += line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kilobytes / 1024;
}

// One chat on its own fake service, clock, engine and window, with the chat's callbacks recorded
// for the tests to compare. The callbacks hold `this`, so the fixture has to stay where it was
// built. The chat uses the engine and the clock, which is why it is declared after them and goes
// first.
struct ChatFixture {
    FakeService service;
    VorlaTest::TestClock clock;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<VorlaCore::APIClient> api;
    // One entry for each time the chat hands over cookies to save. An empty entry means that no
    // session cookie was left.
    QList<QList<QNetworkCookie>> saves;
    int expired = 0;
    QStringList themes;
    // One entry for each change reported, true when something modal opens and false when the last
    // of it has gone.
    QList<bool> modal;
    std::unique_ptr<StagingWebChat> chat;

    // With `trusted` false the service shows a certificate Chromium does not trust for the
    // name (the loopback one).
    explicit ChatFixture(bool trusted = true)
    {
        if (trusted)
            service.serveTls(QSslCertificate(FakeService::tlsFixture("webchat.crt"), QSsl::Pem),
                             QSslKey(FakeService::tlsFixture("webchat.key"), QSsl::Ec, QSsl::Pem));
        else
            service.serveTls();
        service.route("GET", "/agent", ScriptedResponse::html(chatPage));
        service.route("GET", "/login", ScriptedResponse::html("<p>login</p>"));
        service.route("GET", "/popup", ScriptedResponse::html(popupPage));
        service.route("GET", "/upload", ScriptedResponse::html(uploadPage));
        // The pages and the test scripts call the /seen/ routes to make their progress visible: a
        // request there proves that the script got that far.
        service.route("GET", "/seen/files", answer(204));
        service.route("POST", "/seen/configure", answer(204));
        service.route("GET", "/seen/rotated", answer(204));
        service.route("GET", "/seen/ended", answer(204));
        service.route(
            "GET", "/rotate",
            answer(204, {{"Set-Cookie", "skelvane_session=rotated; Secure; HttpOnly; Path=/"}}));
        // A cookie with Max-Age=0 is deleted by the browser, which is how the service ends a
        // session here.
        service.route("GET", "/logout",
                      answer(204, {{"Set-Cookie",
                                    "skelvane_session=; Max-Age=0; Secure; HttpOnly; Path=/"}}));
        // Being an attachment, this turns a navigation into a download, and the page that led here
        // stays in place.
        service.route("GET", "/file",
                      answer(200,
                             {{"Content-Type", "application/octet-stream"},
                              {"Content-Disposition", "attachment; filename=\"notes.txt\""}},
                             "the notes"));

        api = std::make_unique<VorlaCore::APIClient>(
            VorlaCore::Endpoint(QStringLiteral("https"), serviceHost, service.port()));
        // The loading test expects the page to get just the first of these. The others have a
        // reason each to be held back: not Secure, a foreign name, or a domain that reaches beyond
        // the host.
        api->cookieStorage()->setCookies(
            {cookie("skelvane_session", serviceHost), cookie("skelvane_plain", serviceHost, false),
             cookie("tracking", serviceHost), cookie("skelvane_dotted", "." + serviceHost)});

        chat = std::make_unique<StagingWebChat>(
            engine, clock, [this](const VorlaCore::CookieStorage* storage) {
                // The chat passes the client's whole cookie storage; keeping the session cookies
                // alone lets a test compare a save with a short list.
                QList<QNetworkCookie> session;
                for (const QNetworkCookie& c : storage->cookies()) {
                    if (WebChat::isSessionCookie(c, serviceHost))
                        session.append(c);
                }
                saves.append(session);
            });
        chat->onSessionExpired = [this] { ++expired; };
        chat->onThemeChanged = [this](const QString& theme) { themes.append(theme); };
        chat->onModalChanged = [this](bool open) { modal.append(open); };
        window.resize(400, 400);
        window.show();
        // A view needs a place in a window from the start, so the parking host is set before any
        // test calls load().
        chat->setParkingHost(window.contentItem());
    }
    ~ChatFixture()
    {
        // Dropped by hand rather than with the other members, so that the event loop can finish
        // its teardown while the engine and the window still exist.
        chat.reset();
        // Let the pages and their profiles go before the engine.
        QTest::qWait(50);
    }

    QQuickItem* view() const { return chat->webView(); }

    // load() returns while the cookies are still being copied, before there is a view, so both the
    // view and the end of loading are waited for. False means that the time ran out or that the
    // load ended in an error.
    bool loadPage()
    {
        chat->load(*api, {});
        return QTest::qWaitFor([this] { return view() && !chat->loading(); }, pageTimeout) &&
               !chat->error();
    }

    // The settings the page has received, oldest first. An entry shows the whole way worked: from
    // the chat through the companion to the page, and from there to the service.
    QList<QJsonObject> configures() const
    {
        QList<QJsonObject> result;
        for (const auto& request : service.requestsTo("/seen/configure"))
            result.append(QJsonDocument::fromJson(request.body).object());
        return result;
    }

    // Names from the API client's storage, not from the web profile: this is where changes in the
    // page have to be mirrored to.
    QByteArrayList storedNames() const { return names(api->cookieStorage()->cookies()); }
}; // namespace

} // namespace

// The tests look at the page from outside: they run scripts in it and then watch the fake
// service's requests and the chat's own state. Each builds a fresh fixture, so no cookie, route or
// count carries over.
class TestWebChat : public QObject {
    Q_OBJECT
private slots:
    // Follows one chat from the first load through settings, controls and unloading to a second
    // load. The "open" number counts the calls of open(), from 0 before the first to 2 after the
    // second, and the number of configures shows which calls sent something.
    void loadsWithTheSessionCookieAndConfiguresThePage()
    {
        ChatFixture f;
        const double before = residentMegabytes();
        QElapsedTimer opening;
        opening.start();
        QVERIFY(f.loadPage());
        const qint64 openMs = opening.elapsed();

        // The first request of the page already carries the session cookie, and nothing else.
        const auto pages = f.service.requestsTo("/agent");
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().cookies.keys(), QByteArrayList{"skelvane_session"});
        QCOMPARE(pages.first().cookies.value("skelvane_session"), "value-of-skelvane_session");
        QCOMPARE(f.chat->path(), QStringLiteral("/agent"));
        QVERIFY(f.chat->isAtAgentHome());

        // The finished page hears the current settings.
        QTRY_COMPARE_WITH_TIMEOUT(f.configures().size(), 1, pageTimeout);
        QCOMPARE(f.configures().first(),
                 (QJsonObject{
                     {"size", "compact"}, {"theme", "morning"}, {"open", 0}, {"focus", false}}));

        // The size changes but the page's theme stays "morning", even with the night background.
        f.chat->updateAppearance(NotchGeometry::ChatSize::Large, NotchBackground::Night,
                                 GlassAppearance::Light);
        QTRY_COMPARE(f.configures().size(), 2);
        QCOMPARE(f.configures().last().value("size"), "large");
        QCOMPARE(f.configures().last().value("theme"), "morning");
        f.chat->open(true);
        QTRY_COMPARE(f.configures().size(), 3);
        QCOMPARE(f.configures().last().value("open"), 1);
        QCOMPARE(f.configures().last().value("focus"), true);
        // Unchanged appearance sends nothing; the next open shows that nothing came between.
        f.chat->updateAppearance(NotchGeometry::ChatSize::Large, NotchBackground::Night,
                                 GlassAppearance::Light);
        f.chat->open(false);
        QTRY_COMPARE(f.configures().size(), 4);
        QCOMPARE(f.configures().last().value("open"), 2);

        // The page's answers to the controls.
        bool dismissed = false;
        bool answered = false;
        // The answer comes from the page later, hence the flag beside the value: without it a page
        // that never answered would look like one that refused. The page says yes by calling
        // preventDefault on the event.
        f.chat->dismissOverlay([&](bool d) {
            dismissed = d;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(dismissed);
        // The page takes the event for "search" and leaves the one for "browser" alone, so the
        // second call is the one that produces the error text.
        f.chat->openControl(StagingWebChat::Control::Search);
        f.chat->openControl(StagingWebChat::Control::Browser);
        QTRY_COMPARE(f.chat->errorText(), StagingWebChat::controlNotReadyText);

        const double loaded = residentMegabytes();
        f.chat->unload();
        QVERIFY(!f.view());
        QVERIFY(!f.chat->loading());
        // The helper processes take a while to end after unload(), so the fall is waited for. It
        // has to be more than 50 MB, which sets it apart from ordinary fluctuation.
        QTRY_VERIFY_WITH_TIMEOUT(residentMegabytes() < loaded - 50, 10000);
        const double unloaded = residentMegabytes();
        // Once the engine runs, as every open after the first.
        opening.restart();
        QVERIFY(f.loadPage());
        const qint64 warmOpenMs = opening.elapsed();
        QCOMPARE(f.service.requestsTo("/agent").size(), 2);
        f.chat->unload();
        qInfo("open chat to page loaded: first %lld ms (starting the engine), then %lld ms", openMs,
              warmOpenMs);
        qInfo("RSS with helpers: before %.0f MB, chat loaded %.0f MB, unloaded %.0f MB", before,
              loaded, unloaded);
    }

    // Copy, paste and undo are the web engine's own editing keys: no menu stands behind them.
    void editingKeysWorkInTheChat()
    {
        ChatFixture f;
        // Replaces the fixture's route, so it has to come before loadPage().
        f.service.route("GET", "/agent",
                        ScriptedResponse::html(R"(<!doctype html><html><body style="margin:0">
<textarea id="t" style="position:fixed;left:0;top:0;width:100%;height:100%"></textarea>
<script>
const t = document.getElementById("t");
t.addEventListener("input", () => fetch("/seen/text", {method: "POST", body: t.value}));
</script></body></html>)"));
        f.service.route("POST", "/seen/text", answer(204));
        QVERIFY(f.loadPage());
        QQuickItem* view = f.view();
        // The parked view lies outside the visible window; it is brought in and given focus so
        // that key presses sent to the window reach the page.
        view->setParentItem(f.window.contentItem());
        view->setPosition(QPointF(0, 0));
        view->setSize(QSizeF(400, 400));
        f.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        view->forceActiveFocus();
        // Setting the value from a script fires no input event, so nothing is posted yet and the
        // first post comes from the paste.
        runJavaScript(view, QStringLiteral("t.value = 'hello'; t.focus(); t.select();"));
        const auto lastText = [&f] {
            const auto posts = f.service.requestsTo("/seen/text");
            return posts.isEmpty() ? QByteArray() : posts.last().body;
        };
        // runJavaScript does not wait for the page; the text must be selected before the copy key
        // arrives.
        QTest::qWait(200);
        QTest::keyClick(&f.window, Qt::Key_C, Qt::ControlModifier);
        // Drops the selection and puts the cursor at the end. Otherwise the paste would replace
        // the selected "hello" with itself and the text would not change.
        QTest::keyClick(&f.window, Qt::Key_End);
        QTest::keyClick(&f.window, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QByteArray("hellohello"), pageTimeout);
        // Undo takes back the paste as one step, which leaves the single "hello".
        QTest::keyClick(&f.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QByteArray("hello"), pageTimeout);
        f.chat->park();
    }

    // Moving the view between the parking place and a panel must not load the page again or
    // replace the view; the single request and the unchanged pointer at the end show that.
    void parkingAndShowingLoadOnce()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        QQuickItem* view = f.view();
        QCOMPARE(view->parentItem(), f.window.contentItem());
        // Parked, the view lies its own height plus 2000 above the window: 2000 + 356 here, and
        // 2000 + 600 after it has been in the panel.
        QCOMPARE(view->position(), QPointF(0, -2356));
        QCOMPARE(view->size(), QSizeF(400, 356));
        QVERIFY(view->isVisible());

        QQuickWindow panel;
        panel.resize(500, 600);
        panel.show();
        view->setParentItem(panel.contentItem());
        view->setPosition({0, 0});
        view->setSize({500, 600});
        QTest::qWait(300);
        // Parking keeps the size the panel gave the view. The second call finds it parked already
        // and must change nothing.
        f.chat->park();
        QCOMPARE(view->position(), QPointF(0, -2600));
        QCOMPARE(view->size(), QSizeF(500, 600));
        f.chat->park();
        QCOMPARE(view->position(), QPointF(0, -2600));
        QTest::qWait(300);
        QCOMPARE(f.service.requestsTo("/agent").size(), 1);
        QCOMPARE(f.view(), view);
    }

    // A chat opened before its view exists (a launch while the program still starts) shows
    // the view once it comes: the view is parked before it is announced, so the open chat's
    // place takes it from the parking place and keeps it.
    void aChatShownBeforeItsViewHoldsTheViewOnceItComes()
    {
        ChatFixture f;
        // Declared after the fixture, so the place goes before the chat and the window it refers
        // to.
        SharedChatView place(f.window.contentItem());
        place.setSize({400, 400});
        place.setWebChat(f.chat.get());
        // The place is active while the chat has no view yet, which is the order under test.
        place.setActive(true);
        // As the chat surface binds it: the view the chat holds, whenever it changes.
        connect(f.chat.get(), &WebChatState::webViewChanged, &place,
                [&] { place.setWebView(f.chat->webView()); });
        QVERIFY(f.loadPage());
        QQuickItem* view = f.view();
        // In its place the view fills all 400 by 400; had parking won, it would still hang in the
        // window's content item, far above the visible part.
        QCOMPARE(view->parentItem(), &place);
        QCOMPARE(view->position(), QPointF(0, 0));
        QCOMPARE(view->size(), QSizeF(400, 400));
        QVERIFY(view->isVisible());
    }

    void pageThemeIsAppliedButNotFromElsewhere()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        // The first configure shows that the page's side is ready before the test reports anything
        // through it.
        QTRY_COMPARE_WITH_TIMEOUT(f.configures().size(), 1, pageTimeout);

        // This takes the regular way: the page's event goes to the companion, which passes it over
        // the bridge.
        runJavaScript(f.view(), "report({theme: 'dusk', browserAvailable: true})");
        QTRY_COMPARE(f.themes, QStringList{"dusk"});
        QVERIFY(f.chat->browserAvailable());
        QCOMPARE(f.chat->settings().theme, QStringLiteral("dusk"));

        // Mistyped, malformed and huge messages straight onto the bridge: a number as the
        // theme is dropped while the boolean beside it counts.
        runJavaScript(f.view(),
                      postFromCompanionWorld({"'text'", "[1, 2]", "null",
                                              "{theme: 5, browserAvailable: false}",
                                              "{theme: 'x'.repeat(4000000)}", "{theme: 'night'}"}),
                      QWebEngineScript::ApplicationWorld);
        // The huge one may or may not make it through the channel; nothing breaks either way.
        QTRY_COMPARE_WITH_TIMEOUT(f.themes.last(), QStringLiteral("night"), pageTimeout);
        // The order is kept, so if the huge theme came through it stands between "dusk" and
        // "night". Both outcomes are allowed.
        QVERIFY(f.themes.size() == 2 || (f.themes.size() == 3 && f.themes.at(1).size() == 4000000));
        // Taken as a baseline because the count may be 2 or 3. From here to the last report no
        // theme may be added, neither by the popup nor by the blank document.
        const qsizetype themesBefore = f.themes.size();
        // Set to false by the message whose theme was a number: that message was dropped in part,
        // not as a whole.
        QVERIFY(!f.chat->browserAvailable());
        // The page's theme is not sent back to it.
        QCOMPARE(f.configures().size(), 1);

        // A popup of the page has no bridge.
        runJavaScript(f.view(), "window.open('/popup')");
        QTRY_COMPARE_WITH_TIMEOUT(f.chat->popups().size(), 1, pageTimeout);
        QQuickWindow* popup = f.chat->popups().first();
        QCOMPARE(popup->title(), QStringLiteral("Vorla · Connect an app"));
        QCOMPARE(popup->size(), QSize(720, 760));
        QCOMPARE(popup->transientParent(), &f.window);
        QVERIFY(f.chat->hasModal());
        QCOMPARE(f.modal, QList<bool>{true});
        auto* popupView = popup->property("view").value<QQuickItem*>();
        // The popup has to have its own document loaded before a message is tried from it, or the
        // attempt would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(popupView->property("url").toUrl().path() == u"/popup",
                                 pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!popupView->property("loading").toBool(), pageTimeout);
        runJavaScript(popupView, postFromCompanionWorld({"{theme: 'dusk'}"}),
                      QWebEngineScript::ApplicationWorld);
        runJavaScript(popupView, "window.close()");
        QTRY_VERIFY(f.chat->popups().isEmpty());
        // One pair for the popup: its opening and its closing are each reported once.
        QCOMPARE(f.modal, (QList<bool>{true, false}));

        // Nor does a blank document in the chat view, though its script world has one.
        runJavaScript(f.view(), "location.href = 'about:blank'");
        QTRY_COMPARE_WITH_TIMEOUT(f.view()->property("url").toUrl(), QUrl("about:blank"),
                                  pageTimeout);
        runJavaScript(f.view(), postFromCompanionWorld({"{theme: 'dusk', browserAvailable: true}"}),
                      QWebEngineScript::ApplicationWorld);
        // Back on the service, the page reports again; nothing came in between.
        QUrl home = f.chat->origin();
        home.setPath(QStringLiteral("/agent"));
        runJavaScript(f.view(), "location.href = '" + home.toString() + "'");
        // The second configure shows that the page is back and its companion has run, so the
        // report below has somewhere to go.
        QTRY_COMPARE_WITH_TIMEOUT(f.configures().size(), 2, pageTimeout);
        runJavaScript(f.view(), "report({theme: 'morning'})");
        // Exactly one more than the baseline. A "dusk" from the popup or from the blank document
        // would have raised the count further.
        QTRY_COMPARE(f.themes.size(), themesBefore + 1);
        QCOMPARE(f.themes.last(), QStringLiteral("morning"));
        // The message from the blank document asked for true, so a value still false shows that it
        // was ignored as well.
        QVERIFY(!f.chat->browserAvailable());
    }

    void cookieOverwriteWritesOnceAndDeletionEndsTheSessionOnce()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        // Copying the cookies in reported changes of their own: none of them is mirrored.
        f.clock.advance(StagingWebChat::mirrorDebounce);
        // The debounce has run out on the test clock, so a save caused by the copy would have
        // shown up by now.
        QVERIFY(f.saves.isEmpty());

        // The second request starts after the first has been answered, so its arrival means that
        // the browser has the new cookie in hand.
        runJavaScript(f.view(), "fetch('/rotate').then(() => fetch('/seen/rotated'))");
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.requestsTo("/seen/rotated").isEmpty(), pageTimeout);
        // The change reaches the chat later than the request reaches the service. Advancing the
        // clock before the debounce timer exists would fire nothing.
        QTRY_VERIFY(f.clock.pendingCount() > 0);
        QTest::qWait(200); // the removal and the addition may arrive apart
        f.clock.advance(StagingWebChat::mirrorDebounce);
        // A replaced cookie may be reported as a removal and an addition; the debounce joins them,
        // so there is one save and the session does not count as expired.
        QCOMPARE(f.saves.size(), 1);
        QCOMPARE(names(f.saves.first()), QByteArrayList{"skelvane_session"});
        QCOMPARE(f.saves.first().first().value(), "rotated");
        QCOMPARE(f.expired, 0);
        // Every other cookie of the client stays as it was.
        QCOMPARE(f.storedNames().size(), 4);
        QVERIFY(f.storedNames().contains("tracking"));
        QVERIFY(f.storedNames().contains("skelvane_dotted"));

        runJavaScript(f.view(), "fetch('/logout').then(() => fetch('/seen/ended'))");
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.requestsTo("/seen/ended").isEmpty(), pageTimeout);
        QTRY_VERIFY(f.clock.pendingCount() > 0);
        QTest::qWait(200);
        f.clock.advance(StagingWebChat::mirrorDebounce);
        QCOMPARE(f.saves.size(), 2);
        // The save after the logout holds no session cookie, and this together with the expiry
        // below is how the end of a session shows.
        QVERIFY(f.saves.last().isEmpty());
        QCOMPARE(f.expired, 1);
        QVERIFY(!f.storedNames().contains("skelvane_session"));
        QVERIFY(f.storedNames().contains("tracking"));
        // Lets anything left over fire: the end of the session must not be reported a second time.
        f.clock.advance(StagingWebChat::mirrorDebounce * 4);
        QCOMPARE(f.expired, 1);
    }

    void loginEndsTheSessionWithoutLoadingIt()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        runJavaScript(f.view(), "location.href = '/login'");
        QTRY_COMPARE_WITH_TIMEOUT(f.expired, 1, pageTimeout);
        QVERIFY(!f.chat->loading());
        // The navigation is stopped before a request goes out, so the login page is not fetched in
        // the chat view.
        QVERIFY(f.service.requestsTo("/login").isEmpty());
        // A link elsewhere by script is refused: the chat stays.
        runJavaScript(f.view(), "location.href = 'https://news.example/'");
        // A marker from the page after the refused navigation. The address is relative, so it
        // reaches the fake service only if the service's page is still in the view.
        runJavaScript(f.view(), "fetch('/seen/ended')");
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.requestsTo("/seen/ended").isEmpty(), pageTimeout);
        QCOMPARE(f.chat->path(), QStringLiteral("/agent"));
    }

    void unloadDuringTheCookieCopyBuildsNoView()
    {
        ChatFixture f;
        f.chat->load(*f.api, {});
        // No event loop has run since load(), so the unload below falls into the copying stage for
        // certain.
        QVERIFY(f.chat->copyingCookies());
        f.chat->unload();
        QVERIFY(!f.chat->loading());
        // Fires whatever timer the broken-off load may have left, and the wait after it gives late
        // cookie answers the chance to arrive. Neither may build a view.
        f.clock.advance(10s);
        QTest::qWait(300);
        QVERIFY(!f.view());
        QVERIFY(!f.chat->copyingCookies());
        QVERIFY(f.service.requestsTo("/agent").isEmpty());
        // And the next load builds its view.
        QVERIFY(f.loadPage());
        QCOMPARE(f.service.requestsTo("/agent").size(), 1);
    }

    void aPageThatNeverArrivesFailsAfterTheTimeout()
    {
        ChatFixture f;
        ScriptedResponse slow = ScriptedResponse::html(chatPage);
        slow.delay = 30s;
        f.service.route("GET", "/agent", slow);
        f.chat->load(*f.api, {});
        // The load must have got as far as the request; the answer is held back, so the chat can
        // do nothing but wait.
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/agent").size(), 1, pageTimeout);
        // Stops one second short of the limit and then goes the rest of the way, which pins the
        // moment of failure to loadTimeout. The test clock moves at once, so no real time is
        // spent.
        f.clock.advance(StagingWebChat::loadTimeout - 1s);
        QVERIFY(f.chat->loading());
        QVERIFY(!f.chat->error());
        f.clock.advance(1s);
        QVERIFY(!f.chat->loading());
        QCOMPARE(f.chat->errorText(), StagingWebChat::loadFailedText);
        // The stop it took shows nothing more.
        QTest::qWait(300);
        QCOMPARE(f.chat->errorText(), StagingWebChat::loadFailedText);
        QVERIFY(!f.chat->loading());
        // A failed load keeps its view, unlike unload().
        QVERIFY(f.view());
    }

    void anUntrustedCertificateIsALoadFailure()
    {
        ChatFixture f(false);
        // loadPage() gives false here because of the error, and the checks below make sure that it
        // was not the wait that ran out.
        QVERIFY(!f.loadPage());
        QVERIFY(f.view());
        QVERIFY(!f.chat->loading());
        QCOMPARE(f.chat->errorText(), StagingWebChat::loadFailedText);
        // The connection fails during the handshake, so the service gets no request and no cookie.
        QVERIFY(f.service.requestsTo("/agent").isEmpty());
        // Retrying meets the same certificate and the same refusal.
        f.chat->reload();
        // Loading starts within the call, so the wait below is for the end of this second attempt.
        QVERIFY(f.chat->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!f.chat->loading(), pageTimeout);
        QCOMPARE(f.chat->errorText(), StagingWebChat::loadFailedText);
        QVERIFY(f.service.requestsTo("/agent").isEmpty());
    }

    void deadRendererReloads()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        const qint64 pid = f.view()->property("renderProcessPid").toLongLong();
        QVERIFY(pid > 0);
        // Ends the renderer from outside, like a crash. Nothing in the test asks for a reload: the
        // second request has to come from the chat itself.
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/agent").size(), 2, pageTimeout);
        // Checked after the second request, since the chat may not be loading yet in the moment
        // before it notices the dead process.
        QTRY_VERIFY_WITH_TIMEOUT(!f.chat->loading(), pageTimeout);
        QVERIFY(!f.chat->error());
    }

    void downloadsAskWhereFirst_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }
    void downloadsAskWhereFirst()
    {
        QFETCH(bool, chosen);
        ChatFixture f;
        QVERIFY(f.loadPage());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("saved-notes.txt"));
        QString suggested;
        // The dialog runs its own event loop, so it has to be answered from inside that loop: the
        // timer looks for it every 50 ms. Within this test the name hides the helper function
        // answer().
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped first, so that the dialog is answered once. A stopped timer is also what the
            // test waits for below.
            answer.stop();
            // Read before a choice is made, while the dialog still shows the name the service
            // suggested.
            suggested = dialog->selectedFiles().value(0);
            if (chosen) {
                choose(dialog, target);
                // accept() is protected in QFileDialog, so it is called by name.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                QMetaObject::invokeMethod(dialog, "reject");
            }
        });
        answer.start();
        runJavaScript(f.view(), "location.href = '/file'");
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isActive(), pageTimeout);
        QVERIFY(suggested.endsWith(u"notes.txt"));
        // value(0) gives false for an empty list, so this also fails cleanly if no modal state was
        // ever reported.
        QCOMPARE(f.modal.value(0), true);
        QTRY_VERIFY(!f.chat->hasModal());
        if (chosen) {
            // The file may exist before it is complete; with the download gone from the list as
            // well, its content can be read.
            QTRY_VERIFY_WITH_TIMEOUT(f.chat->downloads().isEmpty() && QFile::exists(target),
                                     pageTimeout);
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), "the notes");
        } else {
            // There is no event to wait for when nothing should happen, so a file gets some time
            // to appear before its absence is checked.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(target));
            QVERIFY(f.chat->downloads().isEmpty());
        }
        QVERIFY(!f.chat->error());
        // The chat page itself stays.
        QCOMPARE(f.chat->path(), QStringLiteral("/agent"));
    }

    void fileInputsOfferAddFiles()
    {
        ChatFixture f;
        QVERIFY(f.loadPage());
        QUrl upload = f.chat->origin();
        upload.setPath(QStringLiteral("/upload"));
        runJavaScript(f.view(), "location.href = '" + upload.toString() + "'");
        // Right after the script the chat may not be loading yet, so the request is waited for
        // first and the end of loading after it.
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/upload").size(), 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!f.chat->loading(), pageTimeout);
        // Shown in the window, where the member can click it.
        f.view()->setPosition({0, 0});
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTest::qWait(300);

        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("report.pdf"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty file is enough, as only its name is compared, but it has to exist for a dialog
        // that takes existing files.
        file.close();
        QString prompt;
        // Starts with a mode other than the expected one, so the comparison below shows that the
        // dialog was really read.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        bool modalWhileOpen = false;
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answer.stop();
            // The dialog is gone once it has been answered, so what the test compares later is
            // copied out here.
            prompt = dialog->labelText(QFileDialog::Accept);
            mode = dialog->fileMode();
            modalWhileOpen = f.chat->hasModal();
            choose(dialog, chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        answer.start();
        // A real click, because the browser opens a file chooser on a member's action and not on a
        // script's wish. The input covers the page, so the exact point does not matter.
        QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isActive(), pageTimeout);
        QCOMPARE(prompt, StagingWebChat::openPanelPrompt);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QVERIFY(modalWhileOpen);
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/seen/files").size(), 1, pageTimeout);
        // The page sees the bare file name, without the directory it was chosen from.
        QCOMPARE(f.service.requestsTo("/seen/files").first().query.queryItemValue("names"),
                 QStringLiteral("report.pdf"));
        QCOMPARE(f.modal, (QList<bool>{true, false}));
        QVERIFY(!f.chat->hasModal());
    }

    // A file panel runs its own event loop inside the page's handler. The session ending while
    // one is open (a 1008 close, the cookie gone, a sign-out from the tray) unloads the chat
    // from inside that loop: the page and its profile stay until the panel has returned, and
    // go after.
    void anUnloadUnderAFilePanelWaitsForItToClose_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("file chooser") << false;
        QTest::newRow("save dialog, file chosen") << true;
    }
    // The timer plays the member in two stages: the first time it finds the dialog it unloads the
    // chat, and at least 400 ms later it notes what is still alive and answers the dialog. The
    // results are kept in flags and checked outside, since a failed check inside the lambda would
    // leave only the lambda and the dialog would stay open.
    void anUnloadUnderAFilePanelWaitsForItToClose()
    {
        QFETCH(bool, download);
        ChatFixture f;
        QVERIFY(f.loadPage());
        // QPointer turns null when its object is deleted, which makes the lifetime of the page and
        // its profile visible to the test.
        QPointer<QQuickItem> page = f.view();
        QPointer<QObject> profile = page->property("profile").value<QObject*>();
        QVERIFY(profile);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("saved-notes.txt"));

        bool unloaded = false;
        QElapsedTimer sinceUnload;
        bool pageWhileOpen = false;
        bool profileWhileOpen = false;
        QTimer member;
        member.setInterval(50);
        QObject::connect(&member, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (!unloaded) {
                unloaded = true;
                sinceUnload.start();
                // Runs inside the panel's event loop, with the page's own handler still on the
                // stack below it.
                f.chat->unload();
                return;
            }
            // Time enough for whatever the unload left to run inside the panel's loop.
            if (sinceUnload.elapsed() < 400)
                return;
            member.stop();
            pageWhileOpen = !page.isNull();
            profileWhileOpen = !profile.isNull();
            if (download) {
                // The member chooses after the chat is gone, and the download still has to reach
                // the file.
                choose(dialog, target);
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                QMetaObject::invokeMethod(dialog, "reject");
            }
        });
        member.start();
        if (download) {
            runJavaScript(page, "location.href = '/file'");
        } else {
            QUrl upload = f.chat->origin();
            upload.setPath(QStringLiteral("/upload"));
            runJavaScript(page, "location.href = '" + upload.toString() + "'");
            QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/upload").size(), 1, pageTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(!f.chat->loading(), pageTimeout);
            // Brings the parked view into the window so that the click lands on the file input.
            page->setPosition({0, 0});
            QTest::qWait(300);
            QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!member.isActive(), pageTimeout);
        QVERIFY(unloaded);
        QVERIFY(pageWhileOpen);
        QVERIFY(profileWhileOpen);
        // The chat has let go of the view already, although the page object may live a little
        // longer.
        QVERIFY(!f.view());

        // Once the panel has returned, the page goes, and its profile after it (once the
        // download it kept running has finished).
        QTRY_VERIFY(page.isNull());
        if (download) {
            QTRY_VERIFY_WITH_TIMEOUT(f.chat->downloads().isEmpty() && QFile::exists(target),
                                     pageTimeout);
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), "the notes");
        }
        // The profile is checked last, because a running download still needs it after the page
        // has gone.
        QTRY_VERIFY_WITH_TIMEOUT(profile.isNull(), pageTimeout);
        QVERIFY(!f.chat->hasModal());
        QCOMPARE(f.modal.last(), false);
        QVERIFY(!f.chat->error());

        // And the next load works as before.
        QVERIFY(f.loadPage());
    }

    void signInThenChatHandsTheSessionOverOnce()
    {
        // The fixture lends its service, engine, clock and window; its chat is not loaded in this
        // test.
        ChatFixture f;
        f.service.route("GET", "/login", ScriptedResponse::html(R"(<p>sign in</p><script>
function signIn() { fetch("/session", {method: "POST"}).then(() => { location.href = "/agent"; }); }
</script>)"));
        // Sets two cookies, so that the test can see that the session cookie is handed over and
        // the theme is not.
        f.service.route(
            "POST", "/session",
            answer(204, {{"Set-Cookie", "skelvane_session=signed-in; Secure; HttpOnly; Path=/"},
                         {"Set-Cookie", "theme=dusk; Secure; Path=/"}}));
        WebSignIn signIn(
            f.engine, f.clock,
            VorlaCore::Endpoint(QStringLiteral("https"), serviceHost, f.service.port()));
        QList<QList<QNetworkCookie>> sessions;
        int google = 0;
        signIn.onSession = [&](const QList<QNetworkCookie>& cookies) { sessions.append(cookies); };
        signIn.onGoogle = [&] { ++google; };

        QQuickItem* view = signIn.prepareSignInView(std::nullopt);
        QVERIFY(view);
        view->setParentItem(f.window.contentItem());
        view->setSize({400, 400});
        // Asking again returns the view that is already there, and the request count below shows
        // that the page was not loaded twice.
        QCOMPARE(signIn.prepareSignInView(std::nullopt), view);
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/login").size(), 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool(), pageTimeout);
        QCOMPARE(f.service.requestsTo("/login").size(), 1);
        // The page arrives with no cookie at all: the sign-in starts from an empty jar.
        QVERIFY(f.service.requestsTo("/login").first().cookies.isEmpty());

        // Google's sign-in runs natively: the page goes back to the sign-in page.
        runJavaScript(view, "location.href = 'https://accounts.google.com/o/oauth2/auth'");
        QTRY_COMPARE_WITH_TIMEOUT(google, 1, pageTimeout);
        // The second request shows the return to the sign-in page. It is waited for before the end
        // of loading, so that the script below runs in the fresh page.
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/login").size(), 2, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool(), pageTimeout);

        // Posts to /session and then goes to /agent, by which time the new cookie has been set.
        runJavaScript(view, "signIn()");
        QTRY_COMPARE_WITH_TIMEOUT(sessions.size(), 1, pageTimeout);
        QCOMPARE(names(sessions.first()), QByteArrayList{"skelvane_session"});
        QCOMPARE(sessions.first().first().value(), "signed-in");
        QCOMPARE(sessions.first().first().domain(), serviceHost);
        // With the session handed over the view is given up, and the sign-in counts as finishing.
        QVERIFY(signIn.finishing());
        QVERIFY(!signIn.webView());
        // Leaves time for a second cookie report or the end of the navigation, neither of which
        // may hand the session over again.
        QTest::qWait(300);
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(google, 1);

        // Agent setup starts a new view with the member's cookies.
        QQuickItem* setup = signIn.prepareSignInView(
            QList<QNetworkCookie>{cookie("skelvane_session", serviceHost)});
        QVERIFY(setup);
        QVERIFY(signIn.settingUp());
        f.service.route("GET", "/agents/new", ScriptedResponse::html("<p>new agent</p>"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requestsTo("/agents/new").size(), 1, pageTimeout);
        // Here the profile starts with the cookies passed in, unlike the sign-in above, which
        // started with none.
        QCOMPARE(f.service.requestsTo("/agents/new").first().cookies.value("skelvane_session"),
                 "value-of-skelvane_session");
        // Ends the setup view while the window it was made for and the engine still exist.
        signIn.tearDownSignIn();
    }
};

VORLA_WEB_ENGINE_TEST_MAIN(TestWebChat)

#include "tst_web_chat.moc"
