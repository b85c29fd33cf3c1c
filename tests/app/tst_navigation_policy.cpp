/*
 * Pins the navigation rules of the web chat as two tables: which URLs share an origin, and what is
 * decided for a navigation. Qt Test calls each _data function first, then runs the function of the
 * same name once per row, which fetches the columns by name and compares one call's result with
 * the expected value. Many rows of the second table come in pairs that differ in a single input,
 * so a failing row points to the condition that changed.
 */
#include "webchat/NavigationPolicy.h"

#include <QTest>

using namespace VorlaShell;
using Decision = NavigationDecision;
using Target = NavigationAction::Target;

// Lets the two enums be stored in the QVariant-like cells behind addColumn and QFETCH. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(VorlaShell::NavigationDecision)
Q_DECLARE_METATYPE(VorlaShell::NavigationAction::Target)

namespace {

// The service's origin for every row of decide(); trustedOrigin() takes its origin from the table
// instead.
const QUrl origin(QStringLiteral("https://chat.vorla.test"));

} // namespace

class TestNavigationPolicy : public QObject {
    Q_OBJECT
private slots:
    void trustedOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("trusted");
        // The paths differ here, "/agent" against none, and the result is still true: the path
        // plays no part in the comparison.
        QTest::newRow("same origin") << "https://chat.vorla.test/agent"
                                     << "https://chat.vorla.test" << true;
        QTest::newRow("plain http") << "http://chat.vorla.test/agent"
                                    << "https://chat.vorla.test" << false;
        QTest::newRow("other host") << "https://evil.test/agent"
                                    << "https://chat.vorla.test" << false;
        QTest::newRow("sub-domain") << "https://a.chat.vorla.test/"
                                    << "https://chat.vorla.test" << false;
        // QUrl keeps a written port, so port() gives 443 here and -1 for the origin. The row
        // expects these to differ, although 443 is the default for https.
        QTest::newRow("written default port against none") << "https://chat.vorla.test:443/"
                                                           << "https://chat.vorla.test" << false;
        QTest::newRow("same port") << "https://chat.vorla.test:8443/"
                                   << "https://chat.vorla.test:8443" << true;
        QTest::newRow("other port") << "https://chat.vorla.test:8444/"
                                    << "https://chat.vorla.test:8443" << false;
        QTest::newRow("port against none") << "https://chat.vorla.test:8443/"
                                           << "https://chat.vorla.test" << false;
        // This URL and the blob below have no host of their own; QUrl sees the address inside the
        // blob as its path. Neither matches the origin, yet decide() expects both to load in the
        // main frame.
        QTest::newRow("about:blank") << "about:blank"
                                     << "https://chat.vorla.test" << false;
        QTest::newRow("blob of the origin") << "blob:https://chat.vorla.test/0f8fad5b"
                                            << "https://chat.vorla.test" << false;
        QTest::newRow("empty") << ""
                               << "https://chat.vorla.test" << false;
    }
    void trustedOrigin()
    {
        QFETCH(QString, url);
        // This local hides the file's `origin` constant, so the row's own value is compared.
        QFETCH(QString, origin);
        QFETCH(bool, trusted);
        QCOMPARE(isTrustedOrigin(QUrl(url), QUrl(origin)), trusted);
    }

    void decide_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("fromChatView");
        QTest::addColumn<bool>("linkActivated");
        QTest::addColumn<Decision>("decision");

        QTest::newRow("no URL") << "" << Target::MainFrame << true << true << Decision::Cancel;
        // A sub-frame is allowed whatever its site or scheme. The same maps.example address is
        // cancelled two rows on, where only the target has changed to the main frame.
        QTest::newRow("sub-frame of any site")
            << "https://maps.example/embed" << Target::SubFrame << true << false << Decision::Allow;
        QTest::newRow("sub-frame of any scheme")
            << "ftp://files.example/" << Target::SubFrame << true << false << Decision::Allow;
        QTest::newRow("same site in the main frame")
            << "https://maps.example/embed" << Target::MainFrame << true << false
            << Decision::Cancel;
        QTest::newRow("chat home") << "https://chat.vorla.test/agent" << Target::MainFrame << true
                                   << false << Decision::Allow;
        // Login on the origin ends the session when it comes from the chat view, in the main frame
        // or a new window, clicked or not. The match is on the whole path, so "/login/sso" is
        // allowed, and the same login URL in a popup is allowed too.
        QTest::newRow("login from the chat") << "https://chat.vorla.test/login" << Target::MainFrame
                                             << true << true << Decision::EndSession;
        QTest::newRow("login in a new window from the chat")
            << "https://chat.vorla.test/login" << Target::NewWindow << true << false
            << Decision::EndSession;
        QTest::newRow("login below") << "https://chat.vorla.test/login/sso" << Target::MainFrame
                                     << true << false << Decision::Allow;
        QTest::newRow("login from a popup") << "https://chat.vorla.test/login" << Target::MainFrame
                                            << false << false << Decision::Allow;
        // The "/login" path means nothing on a foreign host: this is an ordinary unclicked
        // navigation to another site and is cancelled.
        QTest::newRow("login on another host")
            << "https://evil.test/login" << Target::MainFrame << true << false << Decision::Cancel;
        QTest::newRow("about") << "about:blank" << Target::MainFrame << true << false
                               << Decision::Allow;
        QTest::newRow("blob") << "blob:https://chat.vorla.test/0f8fad5b" << Target::MainFrame
                              << true << false << Decision::Allow;
        // With fromChatView false, other sites may load in place, but over https only: the same
        // address with http is cancelled in the next row.
        QTest::newRow("popup browses another https site")
            << "https://accounts.example/oauth" << Target::MainFrame << false << false
            << Decision::Allow;
        QTest::newRow("popup refuses plain http")
            << "http://accounts.example/oauth" << Target::MainFrame << false << false
            << Decision::Cancel;
        // For another site the click decides: news.example opens externally when linkActivated is
        // true and is cancelled in the next row, where it is false.
        QTest::newRow("link to another site") << "https://news.example/" << Target::MainFrame
                                              << true << true << Decision::OpenExternally;
        QTest::newRow("script to another site")
            << "https://news.example/" << Target::MainFrame << true << false << Decision::Cancel;
        QTest::newRow("http link") << "http://news.example/" << Target::MainFrame << true << true
                                   << Decision::OpenExternally;
        QTest::newRow("mailto link") << "mailto:ada@example.com" << Target::MainFrame << true
                                     << true << Decision::OpenExternally;
        // A click alone isn't enough to leave the application. http, https and mailto links are
        // handed out, while this scheme and the file URL in the last row are cancelled despite
        // linkActivated being true.
        QTest::newRow("custom scheme link")
            << "slack://open" << Target::MainFrame << true << true << Decision::Cancel;
        QTest::newRow("blank-target link to another site")
            << "https://news.example/" << Target::NewWindow << true << true
            << Decision::OpenExternally;
        // A new window without a click is allowed for the service's own origin and cancelled for
        // news.example in the next row.
        QTest::newRow("window.open of the service")
            << "https://chat.vorla.test/connect/slack" << Target::NewWindow << true << false
            << Decision::Allow;
        QTest::newRow("window.open of another site")
            << "https://news.example/" << Target::NewWindow << true << false << Decision::Cancel;
        QTest::newRow("file") << "file:///etc/passwd" << Target::MainFrame << true << true
                              << Decision::Cancel;
    }
    void decide()
    {
        QFETCH(QString, url);
        QFETCH(Target, target);
        QFETCH(bool, fromChatView);
        QFETCH(bool, linkActivated);
        QFETCH(Decision, decision);
        // Designated initialisers must follow the order in which NavigationAction declares its
        // members. The "no URL" row reaches this point as an empty QUrl.
        const NavigationAction action{.url = QUrl(url),
                                      .target = target,
                                      .fromChatView = fromChatView,
                                      .linkActivated = linkActivated};
        QCOMPARE(decideNavigation(action, origin), decision);
    }
};

QTEST_GUILESS_MAIN(TestNavigationPolicy)
#include "tst_navigation_policy.moc"
