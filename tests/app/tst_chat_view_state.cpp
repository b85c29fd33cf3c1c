/*
 * Drives a ChatViewState against a fake shell and checks both directions of its traffic. Changes
 * made on the shell's model, page and settings must come out as the state's changed signal and new
 * answers; calls made on the state must land back on the shell, in its model, the page's recorded
 * calls or its counters. Apart from the test without sources, each test builds its own ChatShell
 * and then a View over it, so nothing carries over from one test to the next.
 */
#include "ChatViewFakes.h"

#include "appearance/AppearanceKey.h"
#include "chatview/ChatViewState.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace VorlaShell;
using NotchGeometry::ChatSize;
using VorlaTest::ChatShell;
using VorlaTest::FakeChatPage;
using Control = ChatViewRules::Control;
using MainArea = ChatViewRules::MainArea;
using Presentation = NotchModel::Presentation;
using Appearance = FakeChatPage::Appearance;

namespace {

// A view's state over the shell's model, page and settings.
struct View {
    ChatShell& shell;
    ChatViewState state;

    explicit View(ChatShell& s, bool inWindow = false) : shell(s)
    {
        // The state gets a bare pointer here and the shell keeps the model, so a shell has to be
        // declared before its View to be destroyed after it.
        state.setModel(s.model.get());
        state.setWebChat(s.page);
        state.setSettings(&s.settings);
        state.setInWindow(inWindow);
    }
};

} // namespace

// Qt Test runs the private slots by name: initTestCase once before the others, and a slot ending
// in _data to supply the rows of the test it is named after.
class TestChatViewState : public QObject {
    Q_OBJECT
private slots:
    // Test mode moves the standard paths to test locations, so settings are not read from or
    // written to the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Without sources the view reads the defaults: signed out, no page.
    void readsDefaultsWithoutSources()
    {
        ChatViewState state;
        QCOMPARE(state.inputs(), ChatViewRules::Inputs());
        QCOMPARE(ChatViewRules::MainArea(state.mainArea()), MainArea::SignIn);
        QVERIFY(state.showsLoadingIndicator());
        // These three calls have no check after them: they pass by returning although there is no
        // model, page or settings to act on.
        state.trigger(int(Control::Close));
        state.clickBrand();
        state.retry();
    }

    // Every source's change reaches the view, which then reads the new answer.
    void followsItsSources()
    {
        ChatShell s;
        View v(s);
        // The spy starts after View has set its sources, so the signals of that setup are not
        // counted.
        QSignalSpy changed(&v.state, &ChatViewState::changed);
        QCOMPARE(ChatViewRules::MainArea(v.state.mainArea()), MainArea::SignIn);

        QVERIFY(s.connect());
        // Connecting may pass through several changes, so only the presence of a signal is
        // checked, not a number.
        QVERIFY(changed.size() > 0);
        QCOMPARE(ChatViewRules::MainArea(v.state.mainArea()), MainArea::WebChat);
        QVERIFY(v.state.showsBrand());

        changed.clear();
        s.model->setError(QStringLiteral("Recording failed."));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(v.state.errorMessage(), "Recording failed.");
        QVERIFY(!v.state.errorRetry());

        changed.clear();
        s.page->setError(QStringLiteral("The page failed."));
        QCOMPARE(changed.size(), 1);
        // With both errors set the model's message is the one shown, while errorRetry already
        // answers for the page's error behind it.
        QCOMPARE(v.state.errorMessage(), "Recording failed.");
        QVERIFY(v.state.errorRetry());

        QQuickItem view;
        changed.clear();
        s.page->setView(&view);
        s.page->setLoading(true);
        s.page->setPath(QStringLiteral("/agent/x"));
        s.page->setBrowserAvailable(true);
        // One signal for each of the four setters above: a missing signal or a doubled one both
        // break the count.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(v.state.webView(), &view);
        QVERIFY(v.state.showsLoadingIndicator());
        QVERIFY(v.state.showsBackArrow());

        changed.clear();
        s.model->setPresentation(Presentation::Chat);
        QCOMPARE(changed.size(), 1);
        QVERIFY(v.state.webViewActive());

        changed.clear();
        QVERIFY(!v.state.showsUpdateBanner());
        s.model->setPendingUpdate(QStringLiteral("2.3.0"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(v.state.showsUpdateBanner());
        QCOMPARE(v.state.pendingUpdate(), "2.3.0");
        s.model->setPendingUpdate(std::nullopt);
        QVERIFY(!v.state.showsUpdateBanner());
        QCOMPARE(v.state.pendingUpdate(), QString());

        changed.clear();
        s.settings.setString(AppearanceKey::glass, QStringLiteral("dark"));
        QCOMPARE(changed.size(), 1);

        // A replaced source is followed instead of the old one.
        ChatShell other;
        v.state.setModel(other.model.get());
        // Cleared after setModel, so that a signal from the replacement itself is not taken for
        // one from the old model.
        changed.clear();
        s.model->setError(std::nullopt);
        QCOMPARE(changed.size(), 0);
        // The new model has no error, so the page's message, hidden until now by the old model's,
        // comes through; the page itself was not replaced.
        QCOMPARE(v.state.errorMessage(), "The page failed.");
    }

    void recoveryStates()
    {
        ChatShell s;
        View v(s);
        QVERIFY(s.recoverWithoutAssistant());
        QCOMPARE(ChatViewRules::MainArea(v.state.mainArea()), MainArea::AgentSetup);

        ChatShell failing;
        View w(failing);
        QVERIFY(failing.recoverFromFailure());
        QCOMPARE(ChatViewRules::MainArea(w.state.mainArea()), MainArea::Recovery);
        // Compared with the session's own text, so a change of its wording does not break the
        // test.
        QCOMPARE(w.state.errorMessage(), failing.session().error().value());
        QVERIFY(!w.state.errorRetry());

        // "Try again" opens again: the opening view, the session's message gone.
        w.state.tryAgain();
        QCOMPARE(ChatViewRules::MainArea(w.state.mainArea()), MainArea::Opening);
        QVERIFY(!w.state.hasError());
    }

    // The error row's two buttons: "Retry" reloads the page, the close symbol clears only the
    // model's own error.
    void errorRowButtons()
    {
        ChatShell s;
        View v(s);
        s.model->setError(QStringLiteral("Model."));
        s.page->setError(QStringLiteral("Web."));
        v.state.retry();
        QCOMPARE(s.page->calls, QStringList{"reload"});
        QCOMPARE(v.state.errorMessage(), "Model.");
        // The retry has ended the page's error but not the model's, whose message still stands on
        // the line above.
        QVERIFY(!v.state.errorRetry());
        v.state.closeError();
        QVERIFY(!s.model->error());
        QVERIFY(!v.state.hasError());
    }

    void brandAndBackArrow()
    {
        ChatShell s;
        View v(s);
        v.state.clickBrand();
        // On the page's initial path a click on the brand opens nothing; the same click opens once
        // the path is the settings page.
        QVERIFY(s.page->opens.isEmpty());
        s.page->setPath(QStringLiteral("/agent/settings"));
        v.state.clickBrand();
        QCOMPARE(s.page->opens, QList<bool>{false});
        v.state.backToChat();
        QCOMPARE(s.page->opens, (QList<bool>{false, false}));
    }

    // The composer takes focus only when the surface still shows its presentation.
    void attachFocusesTheComposer_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<Presentation>("presentation");
        QTest::addColumn<int>("focused");
        QTest::newRow("panel, chat") << false << Presentation::Chat << 1;
        QTest::newRow("panel, resting") << false << Presentation::Resting << 0;
        QTest::newRow("window, window") << true << Presentation::Window << 1;
        QTest::newRow("window, chat") << true << Presentation::Chat << 0;
    }
    void attachFocusesTheComposer()
    {
        QFETCH(bool, inWindow);
        QFETCH(Presentation, presentation);
        QFETCH(int, focused);
        ChatShell s;
        View v(s, inWindow);
        s.model->setPresentation(presentation);
        v.state.viewAttached();
        QCOMPARE(s.focusCount, focused);
        s.model->setPanelRequests(nullptr);
        v.state.viewAttached();
        // Without panel requests the second attach must add nothing: in the "panel, chat" row the
        // count stays at 1 and does not reach 2.
        QCOMPARE(s.focusCount, focused);
    }

    // Each control calls its one operation; a hidden or disabled control does nothing.
    void actions()
    {
        ChatShell s;
        View v(s);
        QQuickItem view;
        s.page->setView(&view);

        // Without a conversation the compact panel offers close only.
        v.state.trigger(int(Control::Search));
        v.state.trigger(int(Control::About));
        QVERIFY(s.page->controls.isEmpty());
        QCOMPARE(s.aboutCount, 0);

        QVERIFY(s.connect());
        s.model->setPresentation(Presentation::Chat);
        v.state.trigger(int(Control::Search));
        QCOMPARE(s.page->controls, QList<WebChatState::Control>{WebChatState::Control::Search});
        v.state.trigger(int(Control::Browser));
        // The browser is not available yet, so its trigger is dropped and the earlier Search
        // remains the one recorded control.
        QCOMPARE(s.page->controls.size(), 1);
        s.page->setBrowserAvailable(true);
        s.page->setLoading(true);
        v.state.trigger(int(Control::Browser));
        v.state.trigger(int(Control::Search));
        // Now the browser is available but the page is loading, which blocks Browser and Search
        // alike: the count is still 1.
        QCOMPARE(s.page->controls.size(), 1);
        s.page->setLoading(false);
        v.state.trigger(int(Control::Browser));
        QCOMPARE(s.page->controls.last(), WebChatState::Control::Browser);

        v.state.trigger(int(Control::Size));
        // Polled because the new size need not be in place when trigger returns.
        QTRY_COMPARE(s.model->chatSize(), ChatSize::Large);
        v.state.trigger(int(Control::About));
        QCOMPARE(s.aboutCount, 1);
        v.state.trigger(int(Control::Appearance));
        v.state.trigger(int(Control::Close));
        QCOMPARE(s.model->presentation(), Presentation::Resting);
        // Nothing is checked after this call: a number below zero has only to be taken without a
        // crash.
        v.state.trigger(-1);
    }
};

QTEST_MAIN(TestChatViewState)
#include "tst_chat_view_state.moc"
