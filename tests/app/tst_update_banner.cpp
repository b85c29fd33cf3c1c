/*
 * Loads the update banner's QML over a NotchModel and checks that it follows the model's pending
 * version and that its buttons reach the right place. Most tests put the version straight on the
 * model; one lets the fixture's update driver supply it. Two buttons end in an UpdateRequests
 * receiver, while Later clears the pending version in the model itself. Presses come either from
 * invoking the clicked signal or, in an active window, from the keyboard and accessibility.
 */
#include "model/UpdateRequests.h"

#include "ButtonKeys.h"
#include "UpdatesFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <memory>
#include <tuple>

using namespace VorlaShell;
using VorlaTest::UpdatesFixture;

namespace {

// The banner loaded on its own, over the fixture's panel model.
struct Banner {
    // Declared before root so that it is destroyed after it: QML objects must not outlive their
    // engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;

    explicit Banner(NotchModel& model)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Vorla/UpdateBanner.qml"_qs));
        // The model goes in as an initial property, so the bindings see it from their first
        // evaluation. Root stays null when creation fails or the top object is not a QQuickItem,
        // and child() needs a loaded root.
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{u"notchModel"_qs, QVariant::fromValue<QObject*>(&model)}})));
        if (!root)
            qWarning().noquote() << component.errorString();
    }
    QQuickItem* child(const char* name) const
    {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Emits the signal directly, with no window, focus or pointer position involved. The handlers
    // run before this returns, so callers can compare at once. The result says that the signal was
    // found, not what its handlers did.
    bool press(const char* name) const { return QMetaObject::invokeMethod(child(name), "clicked"); }
};

// Counts the banner's requests.
struct CountedRequests final : UpdateRequests {
    // Kept apart so that a press reaching the wrong request shows up as well as one that is lost.
    int shows = 0;
    int restarts = 0;
    void showUpdate() override { ++shows; }
    void restartToUpdate() override { ++restarts; }
};

} // namespace

class TestUpdateBanner : public QObject {
    Q_OBJECT

private slots:
    // Qt forgets these patterns after each test function, so they are set again before every one.
    // Warnings from QML name their qrc address, which turns a broken binding in the banner into a
    // failure.
    void init() { QTest::failOnWarning(QRegularExpression(u"qrc:/Vorla/"_qs)); }

    // Shown exactly while a version is staged; its label names the version, its text does not.
    void showsTheStagedVersion()
    {
        UpdatesFixture f(false);
        Banner b(*f.model);
        QVERIFY(b.root);
        QVERIFY(!b.root->isVisible());
        f.model->setPendingUpdate(u"2.3.0"_qs);
        QVERIFY(b.root->isVisible());
        QCOMPARE(b.root->property("accessibleLabel").toString(), u"Vorla 2.3.0 is ready"_qs);
        const QString shown = b.child("notesButton")->property("text").toString();
        QCOMPARE(shown, u"A new Vorla is ready. What’s new"_qs);
        QVERIFY(!shown.contains(u"2.3.0"));
        QCOMPARE(b.child("restartButton")->property("text").toString(), u"Restart"_qs);
    }

    void buttons_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("callbacksSet");
        QTest::addColumn<int>("shows");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<bool>("stillPending");
        // The last three rows repeat the first three with no receiver set. Later still clears the
        // version there, since it needs no receiver; the other two must then do nothing.
        QTest::newRow("what's new") << QByteArray("notesButton") << true << 1 << 0 << true;
        QTest::newRow("restart") << QByteArray("restartButton") << true << 0 << 1 << true;
        QTest::newRow("later") << QByteArray("laterButton") << true << 0 << 0 << false;
        QTest::newRow("what's new, unset") << QByteArray("notesButton") << false << 0 << 0 << true;
        QTest::newRow("restart, unset") << QByteArray("restartButton") << false << 0 << 0 << true;
        QTest::newRow("later, unset") << QByteArray("laterButton") << false << 0 << 0 << false;
    }
    void buttons()
    {
        QFETCH(QByteArray, button);
        QFETCH(bool, callbacksSet);
        QFETCH(int, shows);
        QFETCH(int, restarts);
        QFETCH(bool, stillPending);
        UpdatesFixture f(false);
        CountedRequests requests;
        if (callbacksSet)
            f.model->setUpdateRequests(&requests);
        // Set before the banner loads, so this also covers a banner that starts with a version
        // already pending; showsTheStagedVersion covers one that arrives later.
        f.model->setPendingUpdate(u"2.3.0"_qs);
        Banner b(*f.model);
        QVERIFY(b.press(button.constData()));
        QCOMPARE(requests.shows, shows);
        QCOMPARE(requests.restarts, restarts);
        QCOMPARE(f.model->pendingUpdate().has_value(), stillPending);
        QCOMPARE(b.root->isVisible(), stillPending);
    }

    // Through the driver: "What's new" opens the window ready to restart.
    void whatsNewOpensTheReadyWindow()
    {
        UpdatesFixture f;
        f.model->setUpdateRequests(f.updates.get());
        // Nothing calls setPendingUpdate here. The version has to reach the model through the
        // driver, after the framework reports first the found item and then that it will install
        // on quit.
        f.framework.finds(VorlaTest::feedItem(), false, true);
        f.framework.willInstallOnQuit(VorlaTest::feedItem());
        Banner b(*f.model);
        QVERIFY(b.root->isVisible());
        QVERIFY(b.press("notesButton"));
        QVERIFY(f.windowOpen());
        QCOMPARE(f.updates->phase(), AppUpdates::Phase(AppUpdates::PhaseCase::Ready));
    }

    // In a narrow panel the text stays on one line, cut short; with room it is whole.
    void staysOnOneLine_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("narrow") << 170.0 << true;
        QTest::newRow("wide") << 600.0 << false;
    }
    void staysOnOneLine()
    {
        QFETCH(qreal, width);
        QFETCH(bool, truncated);
        UpdatesFixture f(false);
        f.model->setPendingUpdate(u"2.3.0"_qs);
        Banner b(*f.model);
        QQuickWindow window;
        // This sets the visual parent only. The unique_ptr in Banner still owns the item, and the
        // window, declared later, is destroyed first without deleting it.
        b.root->setParentItem(window.contentItem());
        b.root->setWidth(width);
        window.resize(int(width), 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The truncated state belongs to the text item inside the button, not to the button.
        QQuickItem* label = b.child("notesButton")->property("contentItem").value<QQuickItem*>();
        QVERIFY(label);
        // The image is not needed; grabbing it forces the layout and a rendered frame, so that
        // truncated is up to date when read.
        std::ignore = window.grabWindow();
        QCOMPARE(label->property("truncated").toBool(), truncated);
    }
    // Each button is reached by Tab and read by its name; Return, Enter, Space and a screen
    // reader's press each do what its click does.
    void buttonsTakeTheKeyboardAndAScreenReader_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button : {"notesButton", "restartButton", "laterButton"})
            VorlaTest::addButtonWays(button, true);
    }
    void buttonsTakeTheKeyboardAndAScreenReader()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        // Switched on before the banner is created. The guard switches it off again even when a
        // failed QVERIFY returns early, so later tests are not affected.
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        UpdatesFixture f(false);
        CountedRequests requests;
        f.model->setUpdateRequests(&requests);
        f.model->setPendingUpdate(u"2.3.0"_qs);
        Banner b(*f.model);
        QVERIFY(b.root);
        QQuickWindow window;
        b.root->setParentItem(window.contentItem());
        b.root->setWidth(400);
        window.resize(400, 60);
        window.show();
        // Key events need an active window, not merely an exposed one as in staysOnOneLine.
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QHash<QString, QString> names{
            {u"notesButton"_qs, u"A new Vorla is ready. What’s new"_qs},
            {u"restartButton"_qs, u"Restart"_qs},
            {u"laterButton"_qs, u"Later"_qs}};
        QQuickItem* item = b.child(button.toLatin1().constData());
        QVERIFY(item);
        QVERIFY(VorlaTest::readAsButton(item, names.value(button)));
        QVERIFY(VorlaTest::tabTo(window, item));
        QVERIFY(VorlaTest::setOff(window, item, key));
        // Only Later clears the version. For restartButton the expected values are still pending,
        // 0 shows and 1 restart; a key that fired the button twice would give 2 and fail.
        const bool later = button == u"laterButton";
        QTRY_COMPARE(f.model->pendingUpdate().has_value(), !later);
        QCOMPARE(requests.shows, button == u"notesButton" ? 1 : 0);
        QCOMPARE(requests.restarts, button == u"restartButton" ? 1 : 0);
    }
};

QTEST_MAIN(TestUpdateBanner)
#include "tst_update_banner.moc"
