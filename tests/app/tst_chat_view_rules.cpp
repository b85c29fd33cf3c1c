#include "chatview/ChatViewRules.h"
#include "chatview/WebChatState.h"

#include <QTest>

using namespace VorlaShell;
using namespace VorlaShell::ChatViewRules;
using NotchGeometry::ChatSize;
using Presentation = NotchModel::Presentation;
using State = RorUdad::StagingSession::State;
using Controls = QList<Control>;

Q_DECLARE_METATYPE(ChatViewRules::Inputs)
Q_DECLARE_METATYPE(ChatViewRules::MainArea)
Q_DECLARE_METATYPE(std::optional<ChatViewRules::ErrorRow>)

namespace {

Inputs session(State state, bool conversation = false, bool needsAssistant = false,
               bool needsCompanySignIn = false)
{
    Inputs in;
    in.state = state;
    in.hasConversation = conversation;
    in.needsAssistant = needsAssistant;
    in.needsCompanySignIn = needsCompanySignIn;
    return in;
}

// With a conversation and a loaded page at the chat home, idle.
Inputs chatting(ChatSize size = ChatSize::Compact)
{
    Inputs in = session(State::Connected, true);
    in.chatSize = size;
    in.hasWebView = true;
    return in;
}

Controls kinds(const QList<ControlView>& views)
{
    Controls result;
    for (const ControlView& v : views)
        result.append(v.control);
    return result;
}

const ControlView* find(const QList<ControlView>& views, Control control)
{
    for (const ControlView& v : views)
        if (v.control == control)
            return &v;
    return nullptr;
}

} // namespace

class TestChatViewRules : public QObject {
    Q_OBJECT
private slots:
    void mainArea_data()
    {
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<MainArea>("expected");
        for (const State state :
             {State::SignedOut, State::Opening, State::Connected, State::Recovery})
            QTest::addRow("conversation, state %d", int(state))
                << session(state, true, true, true) << MainArea::WebChat;
        QTest::newRow("opening, flags ignored")
            << session(State::Opening, false, true, true) << MainArea::Opening;
        QTest::newRow("recovery, needs assistant")
            << session(State::Recovery, false, true) << MainArea::AgentSetup;
        QTest::newRow("recovery, both flags: agent setup first")
            << session(State::Recovery, false, true, true) << MainArea::AgentSetup;
        QTest::newRow("recovery, company sign-in")
            << session(State::Recovery, false, false, true) << MainArea::SignIn;
        QTest::newRow("recovery, no flag") << session(State::Recovery) << MainArea::Recovery;
        QTest::newRow("signed out") << session(State::SignedOut) << MainArea::SignIn;
        QTest::newRow("signed out, needs assistant")
            << session(State::SignedOut, false, true) << MainArea::SignIn;
        QTest::newRow("connected without conversation")
            << session(State::Connected) << MainArea::SignIn;
    }
    void mainArea()
    {
        QFETCH(Inputs, in);
        QFETCH(MainArea, expected);
        QCOMPARE(ChatViewRules::mainArea(in), expected);
    }

    void errorRow_data()
    {
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<std::optional<QString>>("web");
        QTest::addColumn<std::optional<ErrorRow>>("expected");
        const std::optional<QString> none;
        const std::optional<QString> m = QStringLiteral("Model.");
        const std::optional<QString> s = QStringLiteral("Session.");
        const std::optional<QString> w = QStringLiteral("Web.");
        QTest::newRow("none") << none << none << none << std::optional<ErrorRow>();
        QTest::newRow("model only, close")
            << m << none << none << std::optional(ErrorRow{*m, false});
        QTest::newRow("session only, close")
            << none << s << none << std::optional(ErrorRow{*s, false});
        QTest::newRow("web only, retry") << none << none << w << std::optional(ErrorRow{*w, true});
        QTest::newRow("model over web, still retry")
            << m << none << w << std::optional(ErrorRow{*m, true});
        QTest::newRow("session over web") << none << s << w << std::optional(ErrorRow{*s, true});
        QTest::newRow("model over session") << m << s << none << std::optional(ErrorRow{*m, false});
        QTest::newRow("an empty sentence is still present")
            << std::optional(QString()) << s << none << std::optional(ErrorRow{QString(), false});
    }
    void errorRow()
    {
        QFETCH(std::optional<QString>, model);
        QFETCH(std::optional<QString>, session);
        QFETCH(std::optional<QString>, web);
        QFETCH(std::optional<ErrorRow>, expected);
        Inputs in;
        in.modelError = model;
        in.sessionError = session;
        in.webError = web;
        QCOMPARE(ChatViewRules::errorRow(in), expected);
    }

    void webChatArea_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<Presentation>("presentation");
        QTest::addColumn<bool>("active");
        QTest::newRow("panel, chat") << false << Presentation::Chat << true;
        QTest::newRow("panel, window") << false << Presentation::Window << false;
        QTest::newRow("panel, listening") << false << Presentation::Listening << false;
        QTest::newRow("window, window") << true << Presentation::Window << true;
        QTest::newRow("window, chat") << true << Presentation::Chat << false;
        QTest::newRow("window, resting") << true << Presentation::Resting << false;
    }
    void webChatArea()
    {
        QFETCH(bool, inWindow);
        QFETCH(Presentation, presentation);
        QFETCH(bool, active);
        Inputs in = chatting();
        in.presentation = presentation;
        QCOMPARE(webViewActive(in, inWindow), active);
        QCOMPARE(showsHeader(inWindow), !inWindow);
    }

    void loadingIndicator()
    {
        Inputs in = chatting();
        QVERIFY(!showsLoadingIndicator(in));
        in.loading = true;
        QVERIFY(showsLoadingIndicator(in));
        in.loading = false;
        in.hasWebView = false;
        QVERIFY(showsLoadingIndicator(in));
    }

    // The banner follows the staged version alone, whatever the session or the error row.
    void updateBanner_data()
    {
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<std::optional<QString>>("pending");
        QTest::addColumn<bool>("shown");
        Inputs failing = session(State::Recovery);
        failing.modelError = QStringLiteral("Model.");
        QTest::newRow("nothing staged") << chatting() << std::optional<QString>() << false;
        QTest::newRow("staged, chatting") << chatting() << std::optional(u"2.3.0"_qs) << true;
        QTest::newRow("staged, signed out")
            << session(State::SignedOut) << std::optional(u"2.3.0"_qs) << true;
        QTest::newRow("staged, under an error") << failing << std::optional(u"2.3.0"_qs) << true;
        QTest::newRow("an empty version is still staged")
            << chatting() << std::optional(QString()) << true;
    }
    void updateBanner()
    {
        QFETCH(Inputs, in);
        QFETCH(std::optional<QString>, pending);
        QFETCH(bool, shown);
        in.pendingUpdate = pending;
        QCOMPARE(showsUpdateBanner(in), shown);
    }

    void agentHome_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("home");
        QTest::newRow("/agent") << "/agent" << true;
        QTest::newRow("/agent/") << "/agent/" << true;
        QTest::newRow("deeper") << "/agent/tasks" << false;
        QTest::newRow("prefix only") << "/agents" << false;
        QTest::newRow("case") << "/Agent" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("root") << "/" << false;
    }
    void agentHome()
    {
        QFETCH(QString, path);
        QFETCH(bool, home);
        QCOMPARE(WebChatState::isAgentHome(path), home);
    }

    void backArrowAndBrandClick_data()
    {
        QTest::addColumn<ChatSize>("size");
        QTest::addColumn<bool>("atHome");
        QTest::addColumn<bool>("conversation");
        QTest::addColumn<bool>("back");
        QTest::newRow("compact, away, conversation") << ChatSize::Compact << false << true << true;
        QTest::newRow("compact, home") << ChatSize::Compact << true << true << false;
        QTest::newRow("large, away") << ChatSize::Large << false << true << false;
        QTest::newRow("full, away") << ChatSize::Full << false << true << false;
        QTest::newRow("compact, away, no conversation")
            << ChatSize::Compact << false << false << false;
    }
    void backArrowAndBrandClick()
    {
        QFETCH(ChatSize, size);
        QFETCH(bool, atHome);
        QFETCH(bool, conversation);
        QFETCH(bool, back);
        Inputs in = chatting(size);
        in.atAgentHome = atHome;
        in.hasConversation = conversation;
        QCOMPARE(showsBackArrow(in), back);
        QCOMPARE(brandClickOpensChat(in), !atHome);
        QCOMPARE(showsBrand(in), conversation);
    }

    // Which controls show, in order, per situation.
    void controlsShown_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<bool>("conversation");
        QTest::addColumn<ChatSize>("size");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<Controls>("expected");
        using enum Control;
        QTest::newRow("panel, no conversation, compact")
            << false << false << ChatSize::Compact << true << Controls{Close};
        QTest::newRow("panel, no conversation, large")
            << false << false << ChatSize::Large << true << Controls{Appearance, About, Close};
        QTest::newRow("panel, no conversation, full")
            << false << false << ChatSize::Full << false << Controls{Appearance, About, Close};
        QTest::newRow("panel, conversation, compact")
            << false << true << ChatSize::Compact << false << Controls{Search, Size, Close};
        QTest::newRow("panel, conversation, compact, browser")
            << false << true << ChatSize::Compact << true << Controls{Search, Browser, Size, Close};
        QTest::newRow("panel, conversation, large, browser")
            << false << true << ChatSize::Large << true
            << Controls{Search, Browser, Size, Appearance, About, Close};
        QTest::newRow("panel, conversation, full")
            << false << true << ChatSize::Full << false
            << Controls{Search, Size, Appearance, About, Close};
        QTest::newRow("window, conversation, compact, browser")
            << true << true << ChatSize::Compact << true << Controls{Size, Appearance, About};
        QTest::newRow("window, conversation, full")
            << true << true << ChatSize::Full << false << Controls{Size, Appearance, About};
        QTest::newRow("window, no conversation, compact")
            << true << false << ChatSize::Compact << true << Controls{Appearance, About};
    }
    void controlsShown()
    {
        QFETCH(bool, inWindow);
        QFETCH(bool, conversation);
        QFETCH(ChatSize, size);
        QFETCH(bool, browser);
        QFETCH(Controls, expected);
        Inputs in = chatting(size);
        in.hasConversation = conversation;
        in.browserAvailable = browser;
        QCOMPARE(kinds(controls(in, inWindow)), expected);
    }

    // Search needs a loaded page at the chat home; the browser the same but not the view.
    void pageControlsEnabled_data()
    {
        QTest::addColumn<bool>("webView");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("atHome");
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("browser");
        QTest::newRow("ready") << true << false << true << true << true;
        QTest::newRow("loading") << true << true << true << false << false;
        QTest::newRow("away from home") << true << false << false << false << false;
        QTest::newRow("no web view") << false << false << true << false << true;
        QTest::newRow("no web view, loading") << false << true << true << false << false;
    }
    void pageControlsEnabled()
    {
        QFETCH(bool, webView);
        QFETCH(bool, loading);
        QFETCH(bool, atHome);
        QFETCH(bool, search);
        QFETCH(bool, browser);
        Inputs in = chatting();
        in.hasWebView = webView;
        in.loading = loading;
        in.atAgentHome = atHome;
        in.browserAvailable = true;
        const QList<ControlView> views = controls(in, false);
        QCOMPARE(find(views, Control::Search)->enabled, search);
        QCOMPARE(find(views, Control::Browser)->enabled, browser);
        // The rest never depend on the page.
        QVERIFY(find(views, Control::Size)->enabled);
        QVERIFY(find(views, Control::Close)->enabled);
    }

    void controlTexts_data()
    {
        QTest::addColumn<ChatSize>("size");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::newRow("compact") << ChatSize::Compact << "arrow.up.left.and.arrow.down.right"
                                 << "Switch to Large · 2×"
                                 << "Compact";
        QTest::newRow("large") << ChatSize::Large << "arrow.up.left.and.arrow.down.right"
                               << "Switch to Full app"
                               << "Large · 2×";
        QTest::newRow("full") << ChatSize::Full << "arrow.down.right.and.arrow.up.left"
                              << "Switch to Compact"
                              << "Full app";
    }
    void controlTexts()
    {
        QFETCH(ChatSize, size);
        QFETCH(QString, symbol);
        QFETCH(QString, label);
        QFETCH(QString, value);
        Inputs in = chatting(size);
        in.browserAvailable = true;
        const QList<ControlView> views = controls(in, false);
        const ControlView* sizeControl = find(views, Control::Size);
        QCOMPARE(sizeControl->symbol, symbol);
        QCOMPARE(sizeControl->label, label);
        QCOMPARE(sizeControl->value, value);
        if (size == ChatSize::Compact)
            return;
        const QList<ControlView> fixed{
            {Control::Search, "magnifyingglass", "Search this chat", true, {}},
            {Control::Browser, "globe", "Open browser view", true, {}},
            *sizeControl,
            {Control::Appearance, "slider.horizontal.3", "Appearance", true, {}},
            {Control::About, "info.circle", "About Vorla AI", true, {}},
            {Control::Close, "xmark", "Close chat", true, {}}};
        QCOMPARE(views, fixed);
    }
};

QTEST_GUILESS_MAIN(TestChatViewRules)
#include "tst_chat_view_rules.moc"
