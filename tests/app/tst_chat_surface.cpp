/*
 * Drives the chat's QML views over a fake shell and checks what they show and what their buttons
 * do. Loaded puts one view into a window of its own, hands it the shell's model, page and
 * settings, and gathers the QML warnings. A test then changes the shell and looks items up by
 * object name to see the view follow; presses go the other way and are read back from the shell,
 * such as the page's recorded calls. A ChatShell is declared before its Loaded, which holds a
 * reference to it and so must be destroyed first.
 */
#include "ChatViewFakes.h"

#include "appearance/AppearanceKey.h"
#include "appearance/NotchPalette.h"
#include "appearance/ViewPalette.h"
#include "chatview/ChatViewRules.h"
#include "chatview/SharedChatView.h"

#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"
#include "voice/VoiceClip.h"

#include "ButtonKeys.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

using namespace VorlaShell;
using VorlaTest::ChatShell;
using Presentation = NotchModel::Presentation;

namespace {

// One chat view loaded from the compiled-in files into a window, over the shell's sources.
struct Loaded {
    ChatShell& shell;
    // Members are destroyed in reverse order, so root goes before the window that shows it and the
    // engine that made it.
    QQmlEngine engine;
    QQuickWindow window;
    QList<QQmlError> warnings;
    std::unique_ptr<QQuickItem> root;

    // Creates the view with the shell's sources as initial properties, so its bindings find them
    // from their first evaluation. A file that does not load leaves root null and its errors in
    // warnings.
    Loaded(ChatShell& s, const QString& file, bool inWindow = false) : shell(s)
    {
        ViewPalette::follow(engine, s.settings);
        // Warnings go to the list instead of the console. This is connected before the component
        // exists, so those raised while loading are caught too.
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings,
                         [this](const QList<QQmlError>& list) { warnings.append(list); });
        window.resize(420, 480);
        // The page is parked in this window while no view shows it, which lets a test compare its
        // parent with the window's content item.
        s.page->host.setParkingHost(window.contentItem());
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorla/") + file));
        QVariantMap properties{{"model", QVariant::fromValue<QObject*>(s.model.get())},
                               {"webChat", QVariant::fromValue<QObject*>(s.page)},
                               {"settings", QVariant::fromValue<QObject*>(&s.settings)}};
        // The brand is not given the flag, whatever the caller passes.
        if (file != u"ChatBrand.qml")
            properties.insert("inWindow", inWindow);
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        warnings.append(component.errors());
        if (root) {
            // The parent item only places the view in the window's scene; root still owns it.
            root->setParentItem(window.contentItem());
            root->setSize(QSizeF(420, 480));
        }
    }

    // The item of that name in the view's item tree (delegates have no object parent).
    QQuickItem* item(const QString& name) const
    {
        // The first match in the order of items() wins, and a name that is not there gives null.
        for (QQuickItem* found : items()) {
            if (found->objectName() == name)
                return found;
        }
        return nullptr;
    }
    QList<QQuickItem*> items() const
    {
        QList<QQuickItem*> all;
        if (root)
            all.append(root.get());
        // Walks the tree breadth first while the list grows, hence the index: appending may move
        // the list's storage and would invalidate iterators. A root with children A and B, where A
        // holds C, gives root, A, B, C.
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all.at(i)->childItems());
        return all;
    }
    bool shows(const QString& name) const
    {
        // isVisible() is also false under a hidden ancestor. An item that does not exist counts as
        // not shown, so a negated check passes both for a hidden item and for one never created.
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // The chat actions' buttons by their labels, each with whether it is enabled.
    QStringList actions() const
    {
        QStringList shown;
        // Sibling buttons keep the order of their parent's children, so the tests can compare the
        // list as a sequence. A disabled one stays in it with a mark, as in "Search this chat
        // (off)".
        for (QQuickItem* button : items()) {
            if (!button->objectName().startsWith(u"chatAction") || !button->isVisible())
                continue;
            const QString label = button->property("label").toString();
            shown.append(button->isEnabled() ? label : label + QStringLiteral(" (off)"));
        }
        return shown;
    }
    void click(const QString& name) const
    {
        // Emits the button's signal directly, with no mouse event, so neither the position nor the
        // window's state matters. A failed check returns from here only; the calling test goes on.
        QQuickItem* button = item(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }
};

// The shown element of the accessibility tree under `node` with that role and name.
QAccessibleInterface* shownElement(QAccessibleInterface* node, QAccessible::Role role,
                                   const QString& name)
{
    // Searches depth first, the node itself before its children. An invisible node is not a match,
    // but its children are still searched.
    if (node->role() == role && node->text(QAccessible::Name) == name && !node->state().invisible)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        // An interface may return null for a child, which is passed over.
        if (QAccessibleInterface* child = node->child(i)) {
            if (QAccessibleInterface* found = shownElement(child, role, name))
                return found;
        }
    }
    return nullptr;
}

// What the chat's buttons did since the view was set up at `size` with the chat open.
QStringList effects(const ChatShell& s, const Loaded& view, NotchGeometry::ChatSize size)
{
    // The entries stand in the fixed order of these checks, not in the order things happened.
    // Comparing with a list of one entry therefore also shows that none of the other effects took
    // place.
    QStringList done;
    for (const WebChatState::Control control : s.page->controls)
        done.append(control == WebChatState::Control::Search ? u"search"_qs : u"browser"_qs);
    // Any size other than the one given counts, so the caller must pass the size it set up.
    if (s.model->chatSize() != size)
        done.append(u"size"_qs);
    if (s.aboutCount > 0)
        done.append(u"about"_qs);
    if (view.root->property("showingAppearance").toBool())
        done.append(u"appearance"_qs);
    // A resting panel reads as closed, so the test has to present the chat before it presses
    // anything.
    if (s.model->presentation() == Presentation::Resting)
        done.append(u"closed"_qs);
    if (!s.page->opens.isEmpty())
        done.append(u"back"_qs);
    return done;
}

} // namespace

class TestChatSurface : public QObject {
    Q_OBJECT
private slots:
    // Keeps what goes through the standard paths in Qt's test locations, apart from the user's own
    // files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void loadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("surface in the panel") << "ChatSurface.qml" << false;
        QTest::newRow("surface in the window") << "ChatSurface.qml" << true;
        QTest::newRow("brand") << "ChatBrand.qml" << false;
        QTest::newRow("actions in the panel") << "ChatActions.qml" << false;
        QTest::newRow("actions in the window") << "ChatActions.qml" << true;
    }
    void loadsWithoutWarnings()
    {
        QFETCH(QString, file);
        QFETCH(bool, inWindow);
        ChatShell s;
        Loaded view(s, file, inWindow);
        QVERIFY(view.root);
        // Through every state the views show, still without a warning.
        QVERIFY(s.recoverFromFailure());
        QVERIFY(s.recoverWithoutAssistant());
        // A bare item plays the web view.
        QQuickItem page;
        s.page->setView(&page);
        s.model->setPresentation(inWindow ? Presentation::Window : Presentation::Chat);
        s.model->setError(QStringLiteral("Model."));
        s.page->setError(QStringLiteral("Web."));
        s.page->setBrowserAvailable(true);
        s.page->setPath(QStringLiteral("/agent/x"));
        QVERIFY(s.connect());
        // Lets queued updates run while the session is connected; without this the session would
        // end first and their warnings could be missed.
        QCoreApplication::processEvents();
        s.session().endSession();
        QCoreApplication::processEvents();
        QStringList texts;
        for (const QQmlError& warning : std::as_const(view.warnings))
            texts.append(warning.toString());
        // The joined text names each warning in the failure message, not just their presence.
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(u'\n')));
    }

    // The main area follows the session, the header only in the panel.
    void mainAreaFollowsTheSession()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        QVERIFY(view.shows("signInView"));
        QVERIFY(view.shows("chatHeader"));
        QVERIFY(!view.shows("chatBrand"));
        QVERIFY(!view.shows("errorRow"));

        QVERIFY(s.recoverFromFailure());
        QVERIFY(view.shows("recoveryView"));
        QVERIFY(view.shows("errorRow"));
        // The row repeats the session's own error word for word. Such an error can only be closed,
        // as the next check shows; a retry belongs to a page error.
        QCOMPARE(view.item("errorMessage")->property("text").toString(),
                 s.session().error().value());
        QVERIFY(view.shows("errorClose") && !view.shows("errorRetry"));

        // One click both leaves the recovery for the opening view and clears the error row.
        view.click("tryAgain");
        QVERIFY(view.shows("openingView"));
        QVERIFY(!view.shows("errorRow"));

        QVERIFY(s.recoverWithoutAssistant());
        QVERIFY(view.shows("agentSetupView"));

        QVERIFY(s.connect());
        QVERIFY(view.shows("webChatArea"));
        QVERIFY(view.shows("chatBrand"));
        // The conversation is there but no page has been given to the shell, so the chat area
        // still shows its opening state.
        QVERIFY(view.shows("openingChat"));

        // A second shell and view, so that nothing from the session above carries over into the
        // window's check.
        ChatShell w;
        Loaded window(w, QStringLiteral("ChatSurface.qml"), true);
        QVERIFY(!window.shows("chatHeader"));
    }

    // The web view moves into the surface that shows the chat, the composer takes focus, and
    // the view goes back to its parking place when the conversation ends.
    void hostsTheSharedWebView()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        QQuickItem page;
        s.page->setView(&page);
        // Puts the page in its parking place before any view claims it. This is the first of the
        // two "park" calls counted at the end.
        s.page->park();
        QVERIFY(s.connect());
        auto* shared = qobject_cast<SharedChatView*>(view.item("sharedChatView"));
        QVERIFY(shared);
        // Being connected does not move the page yet: it stays parked until the chat is presented.
        QCOMPARE(page.parentItem(), view.window.contentItem());

        // Set before the chat is presented, so that the opening state can be seen over a page that
        // is already hosted, and then seen to go.
        s.page->setLoading(true);
        s.model->setPresentation(Presentation::Chat);
        QCOMPARE(page.parentItem(), shared);
        QVERIFY(shared->width() > 0 && shared->height() > 0);
        QCOMPARE(page.size(), shared->size());
        // Focus is waited for, as it may arrive only once the event loop runs. The count must be
        // exactly one.
        QTRY_COMPARE(s.focusCount, 1);
        QVERIFY(view.shows("openingChat"));
        s.page->setLoading(false);
        QVERIFY(!view.shows("openingChat"));

        // The chat area goes with the conversation, and its shared view parks the page.
        s.session().endSession();
        QTRY_COMPARE(page.parentItem(), view.window.contentItem());
        // The first child is painted beneath its siblings of equal z, so the parked page lies
        // under the view. It also stays visible there.
        QCOMPARE(view.window.contentItem()->childItems().first(), &page);
        QVERIFY(page.isVisible());
        // One call came from the test itself above, the other from the shared view as it went
        // away.
        QCOMPARE(s.page->calls.count("park"), 2);
    }

    // A waiting voice message sits under the web chat, which makes room for it: the card never
    // covers the chat.
    void theUnsentVoiceCardLiesUnderTheWebChat()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        // Shown, so that the layout places its children.
        view.window.show();
        QVERIFY(s.connect());
        QQuickItem* area = view.item(QStringLiteral("webChatArea"));
        QQuickItem* card = view.item(QStringLiteral("unsentVoice"));
        QVERIFY(area && card);
        QVERIFY(!card->isVisible());
        // The layout sizes its children only when the window is polished, so the full height is
        // taken after the area has one.
        QTRY_VERIFY(area->height() > 0);
        const double fullHeight = area->height();

        std::vector<float> samples(1600, 0.25f);
        // The clip is dereferenced unchecked, so the samples must be ones that fromSamples
        // accepts.
        s.session().conversation()->attachVoice(*RorUdad::VoiceClip::fromSamples(samples));
        QTRY_VERIFY(card->isVisible());
        QTRY_VERIFY(area->height() < fullHeight);
        // The two items may have different parents, so both frames are mapped into the view's
        // coordinates before their edges are compared.
        const QRectF areaFrame = area->mapRectToItem(view.root.get(), area->boundingRect());
        const QRectF cardFrame = card->mapRectToItem(view.root.get(), card->boundingRect());
        QVERIFY(cardFrame.height() > 0);
        // Touching edges pass: a card that starts at 400 under an area that ends at 400 does not
        // cover it.
        QVERIFY2(
            cardFrame.top() >= areaFrame.bottom(),
            qPrintable(QStringLiteral("%1 < %2").arg(cardFrame.top()).arg(areaFrame.bottom())));
        QVERIFY(cardFrame.bottom() <= view.root->height());
        QCOMPARE(cardFrame.width(), view.root->width());
    }

    void errorRowButtons()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        s.model->setError(QStringLiteral("Model."));
        s.page->setError(QStringLiteral("Web."));
        // With both errors set the model's message is the one shown, yet the page's error still
        // brings the retry.
        QCOMPARE(view.item("errorMessage")->property("text").toString(), "Model.");
        QVERIFY(view.shows("errorRetry") && !view.shows("errorClose"));
        view.click("errorRetry");
        QCOMPARE(s.page->calls, QStringList{"reload"});
        // After the reload the model's error is what remains, so the row stays but now offers a
        // close in place of the retry.
        QVERIFY(view.shows("errorClose") && !view.shows("errorRetry"));
        view.click("errorClose");
        QVERIFY(!view.shows("errorRow"));
    }

    // While an update is staged the banner sits between the error row and the main area, in
    // the panel's colours; "Later" takes it away at once.
    void updateBannerBetweenErrorRowAndMainArea_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("panel") << false;
        QTest::newRow("window") << true;
    }
    void updateBannerBetweenErrorRowAndMainArea()
    {
        QFETCH(bool, inWindow);
        ChatShell s;
        // Chosen before the view loads; the restart button's fill is compared with
        // NotchPalette(true) further down.
        s.settings.setString(AppearanceKey::glass, QStringLiteral("dark"));
        Loaded view(s, QStringLiteral("ChatSurface.qml"), inWindow);
        view.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        s.model->setError(QStringLiteral("Model."));
        // The banner must not exist at all here, which is stricter than being hidden.
        QVERIFY(!view.item("updateBanner"));
        // Where an item is once the next frame has laid the surface out.
        const auto frame = [&](const QString& name) {
            // The frame is in the view's coordinates. An item that is not there gives an empty
            // rectangle at the origin.
            QQuickItem* found = view.item(name);
            return found ? found->mapRectToItem(view.root.get(), found->boundingRect()) : QRectF();
        };
        // Grabbing the window renders a frame at once, and rendering polishes the items first,
        // which runs the layouts. The image itself is not needed.
        const auto layOut = [&] { std::ignore = view.window.grabWindow(); };
        layOut();
        // Remembered as the position without a banner: the main area must start lower while the
        // banner shows and return to exactly this value after "Later".
        const qreal mainTop = frame("mainArea").top();
        QVERIFY(frame("errorRow").bottom() <= mainTop);

        s.model->setPendingUpdate(QStringLiteral("2.3.0"));
        QQuickItem* banner = view.item("updateBanner");
        QVERIFY(banner && banner->isVisible());
        QCOMPARE(banner->property("version").toString(), "2.3.0");
        QCOMPARE(banner->property("accessibleLabel").toString(), "Vorla 2.3.0 is ready");
        auto* restart = view.item("restartButton");
        QVERIFY(restart);
        QCOMPARE(restart->property("background").value<QQuickItem*>()->property("color"),
                 QVariant(NotchPalette(true).buttonFill()));

        // In order, across the whole width; the main area makes room.
        layOut();
        QVERIFY(frame("mainArea").top() > mainTop);
        QVERIFY(frame("errorRow").bottom() <= frame("updateBanner").top());
        QVERIFY(frame("updateBanner").bottom() <= frame("mainArea").top());
        QCOMPARE(frame("updateBanner").width(), view.root->width());
        // The bottom edge stays at the view's height, so the main area shrinks to make room and is
        // not pushed out of the view.
        QCOMPARE(frame("mainArea").bottom(), view.root->height());

        view.click("laterButton");
        // "Later" clears the update in the model, and the banner goes as a result; its host hides
        // too, so no gap is left.
        QCOMPARE(s.model->pendingUpdate(), std::nullopt);
        QVERIFY(!view.item("updateBanner"));
        QVERIFY(!view.shows("updateBannerHost"));
        layOut();
        QCOMPARE(frame("mainArea").top(), mainTop);
    }

    void actionsFollowThePage()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatActions.qml"));
        // Without a conversation the close button is the only action on offer.
        QCOMPARE(view.actions(), QStringList{"Close chat"});

        QVERIFY(s.connect());
        // Connected but without a page, the search shows disabled and the browser view is not
        // offered; both change once the page is set below.
        QCOMPARE(view.actions(),
                 (QStringList{"Search this chat (off)", "Switch to Large · 2×", "Close chat"}));
        QQuickItem page;
        s.page->setView(&page);
        s.page->setBrowserAvailable(true);
        QCOMPARE(view.actions(), (QStringList{"Search this chat", "Open browser view",
                                              "Switch to Large · 2×", "Close chat"}));
        // The action buttons are named by the number of their control, so the name is built from
        // the enum and follows it if its values change.
        view.click("chatAction" + QString::number(int(ChatViewRules::Control::Size)));
        // At the large size the size button offers the next step, the full app, and two more
        // actions appear. The list is polled, as it may not be complete at once.
        QTRY_COMPARE(view.actions(),
                     (QStringList{"Search this chat", "Open browser view", "Switch to Full app",
                                  "Appearance", "About Vorla AI", "Close chat"}));
        view.click("chatAction" + QString::number(int(ChatViewRules::Control::About)));
        QCOMPARE(s.aboutCount, 1);
        view.click("chatAction" + QString::number(int(ChatViewRules::Control::Appearance)));
        QVERIFY(view.root->property("showingAppearance").toBool());
        // The popover shows the picker; a second click on the control closes it.
        auto* popover = view.root->findChild<QObject*>(QStringLiteral("appearancePopover"));
        QVERIFY(popover);
        QTRY_VERIFY(popover->property("opened").toBool());
        QTRY_VERIFY(view.root->findChild<QQuickItem*>(QStringLiteral("appearancePicker")));
        view.click("chatAction" + QString::number(int(ChatViewRules::Control::Appearance)));
        // A popup's "opened" turns false as soon as it begins to close, while "visible" stays true
        // until the exit transition ends. Waiting for "visible" shows that it is really gone.
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(!view.root->property("showingAppearance").toBool());
    }

    void brandShowsTheBackArrowAwayFromTheChat()
    {
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatBrand.qml"));
        QVERIFY(s.connect());
        QVERIFY(view.shows("brandMark") && !view.shows("backToChat"));
        s.page->setPath(QStringLiteral("/agent/tasks/1"));
        QVERIFY(view.shows("backToChat") && !view.shows("brandMark"));
        view.click("backToChat");
        // Exactly one open was asked for, and its argument was false.
        QCOMPARE(s.page->opens, QList<bool>{false});
        s.model->setChatSize(NotchGeometry::ChatSize::Large);
        QTRY_VERIFY(view.shows("brandMark"));
    }

    // Where the chat has the keyboard, Tab reaches each of the chat's buttons in the order
    // shown, and Return, Enter, Space and a screen reader's press each do what its click does.
    void theButtonsTakeTheKeyboardAndAScreenReader_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        // The number of Tab presses from the freshly shown window to the button, so it also pins
        // the order: at the compact size "Close chat" is fourth, after search, browser view and
        // size.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key"); // 0: the screen reader's press
        QTest::addColumn<QString>("effect");
        using enum NotchGeometry::ChatSize;
        struct Button {
            const char* file;
            NotchGeometry::ChatSize size;
            int tabs;
            const char* name;
            const char* effect;
        };
        // The last two action rows use the large size because "Appearance" and "About Vorla AI"
        // are not offered at the compact one.
        const Button buttons[] = {
            {"ChatActions.qml", Compact, 1, "Search this chat", "search"},
            {"ChatActions.qml", Compact, 2, "Open browser view", "browser"},
            {"ChatActions.qml", Compact, 3, "Switch to Large · 2×", "size"},
            {"ChatActions.qml", Compact, 4, "Close chat", "closed"},
            {"ChatActions.qml", Large, 4, "Appearance", "appearance"},
            {"ChatActions.qml", Large, 5, "About Vorla AI", "about"},
            {"ChatBrand.qml", Compact, 1, "Back to chat", "back"},
        };
        const std::pair<int, const char*> ways[] = {{0, "press"},
                                                    {Qt::Key_Return, "return"},
                                                    {Qt::Key_Enter, "enter"},
                                                    {Qt::Key_Space, "space"}};
        // Each button is paired with each way of pressing it: seven buttons and four ways make 28
        // rows.
        for (const Button& button : buttons) {
            for (const auto& [key, way] : ways) {
                // The names go through UTF-8 because "Switch to Large · 2×" holds characters
                // outside ASCII; the file and effect names are plain ASCII.
                QTest::addRow("%s: %s", button.name, way)
                    << QString::fromLatin1(button.file) << int(button.size) << button.tabs
                    << QString::fromUtf8(button.name) << key << QString::fromLatin1(button.effect);
            }
        }
    }
    void theButtonsTakeTheKeyboardAndAScreenReader()
    {
        QFETCH(QString, file);
        QFETCH(int, size);
        QFETCH(int, tabs);
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(QString, effect);
        // Switched on before the view is created, and off again by the guard even when a check
        // fails, so that later tests do not run with it.
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        ChatShell s;
        Loaded view(s, file);
        QVERIFY(view.root);
        QVERIFY(s.connect());
        QQuickItem page;
        s.page->setView(&page);
        s.page->setBrowserAvailable(true);
        // The back arrow shows only away from the chat, so the brand needs another path before
        // there is a button to reach.
        if (file == u"ChatBrand.qml")
            s.page->setPath(QStringLiteral("/agent/tasks/1"));
        // Kept as the starting point for effects(), which reports "size" only when the model has
        // moved away from it.
        const auto chatSize = NotchGeometry::ChatSize(size);
        s.model->setChatSize(chatSize);
        s.model->setPresentation(Presentation::Chat);
        view.window.show();
        view.window.requestActivate();
        // An item has active focus only in an active window, so without this wait the Tab presses
        // could not be checked.
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // The setup alone must leave no effect behind, or the final comparison could not be put
        // down to the press.
        QCOMPARE(effects(s, view, chatSize), QStringList());

        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view.window);
        QVERIFY(root);
        // Found by role and name, as a screen reader would, and not by object name. The Qt Quick
        // item behind it then serves for the focus check.
        QAccessibleInterface* element = shownElement(root, QAccessible::Button, name);
        QVERIFY(element);
        auto* button = qobject_cast<QQuickItem*>(element->object());
        QVERIFY(button);
        QVERIFY(element->state().focusable);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(&view.window, Qt::Key_Tab);
        // Both sides must agree that the button has the focus: the item itself and what the
        // accessibility tree reports of it.
        QVERIFY(button->hasActiveFocus());
        QVERIFY(element->state().focused);
        if (key) {
            QTest::keyClick(&view.window, Qt::Key(key));
        } else {
            QAccessibleActionInterface* actions = element->actionInterface();
            QVERIFY(actions);
            // The press must be announced among the element's actions as well as work, since
            // assistive tools choose from that list.
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::pressAction());
        }
        // Polled, since an effect may follow the press with a delay. Equality with one entry means
        // that nothing else was set off with it.
        QTRY_COMPARE(effects(s, view, chatSize), QStringList{effect});
    }
    // The error row's and the recovery's buttons are reached by Tab, read by their names, and
    // Return, Enter, Space and a screen reader's press each do what their click does.
    void theErrorAndRecoveryButtonsTakeTheKeyboardAndAScreenReader_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button : {"errorRetry", "errorClose", "tryAgain", "useDifferentAccount"})
            VorlaTest::addButtonWays(button, true);
    }
    void theErrorAndRecoveryButtonsTakeTheKeyboardAndAScreenReader()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        QVERIFY(view.root);
        // The object name decides the setup: the error row's two buttons start with "error", the
        // other two belong to the recovery.
        if (button.startsWith(u"error")) {
            // A page error offers a retry; the model's alone only a close.
            s.model->setError(QStringLiteral("Model."));
            if (button == u"errorRetry")
                s.page->setError(QStringLiteral("Web."));
        } else {
            QVERIFY(s.recoverFromFailure());
        }
        view.window.show();
        view.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // Object name to the name a screen reader should read; the two differ on purpose of the
        // lookup, as in "tryAgain" and "Try again".
        const QHash<QString, QString> names{
            {u"errorRetry"_qs, u"Retry"_qs},
            {u"errorClose"_qs, u"Close"_qs},
            {u"tryAgain"_qs, u"Try again"_qs},
            {u"useDifferentAccount"_qs, u"Use a different account"_qs}};
        QQuickItem* item = view.item(button);
        QVERIFY(item && item->isVisible());
        QVERIFY(VorlaTest::readAsButton(item, names.value(button)));
        QVERIFY(VorlaTest::tabTo(view.window, item));
        QVERIFY(VorlaTest::setOff(view.window, item, key));
        // Each button leaves its own trace: a reload of the page, a hidden error row, the opening
        // view or a sign-out request. The reload and the sign-out must each occur exactly once.
        if (button == u"errorRetry") {
            QTRY_COMPARE(s.page->calls, QStringList{u"reload"_qs});
        } else if (button == u"errorClose") {
            QTRY_VERIFY(!view.shows("errorRow"));
        } else if (button == u"tryAgain") {
            QTRY_VERIFY(view.shows("openingView"));
        } else {
            QTRY_COMPARE(s.service.requestsTo("/api/auth/sign-out").size(), 1);
        }
        // value(0) gives a default error on an empty list, so building the message is fine when
        // there are no warnings.
        QVERIFY2(view.warnings.isEmpty(), qPrintable(view.warnings.value(0).toString()));
    }

    // A screen reader's press on a button that does not show does nothing: the error row's
    // Retry hides where the error offers no retry.
    void aHiddenButtonIgnoresThePress()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        ChatShell s;
        Loaded view(s, QStringLiteral("ChatSurface.qml"));
        s.model->setError(QStringLiteral("Model."));
        view.window.show();
        // Both buttons must be in the state the test is about before either is pressed.
        QVERIFY(view.shows("errorClose") && !view.shows("errorRetry"));
        QVERIFY(VorlaTest::setOff(view.window, view.item("errorRetry"), 0));
        // The press on the visible button follows the hidden one's. Once it has closed the row,
        // the way of pressing is known to work, and an empty call list then shows that Retry did
        // nothing.
        QVERIFY(VorlaTest::setOff(view.window, view.item("errorClose"), 0));
        QTRY_VERIFY(!view.shows("errorRow"));
        QCOMPARE(s.page->calls, QStringList());
    }
};

QTEST_MAIN(TestChatSurface)
#include "tst_chat_surface.moc"
