#include "ChatViewFakes.h"

#include "chatview/ChatViewHost.h"
#include "chatview/SharedChatView.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VorlaShell;
using VorlaTest::FakeChatPage;

namespace {

// A panel window whose root item parks the chat page's one web view.
struct Panel {
    QQmlEngine engine;
    QQuickWindow window;
    FakeChatPage page;
    std::unique_ptr<QQuickItem> view = std::make_unique<QQuickItem>();
    QQuickItem* other = new QQuickItem(window.contentItem());

    Panel()
    {
        window.resize(500, 400);
        page.host.setParkingHost(window.contentItem());
        page.setView(view.get());
    }

    // A shared chat view in the panel, made with these inputs.
    std::unique_ptr<SharedChatView> shared(bool active, QQuickItem* parent = nullptr)
    {
        QQmlComponent component(&engine);
        component.setData("import Vorla 1.0\nSharedChatView { width: 300; height: 200 }", {});
        QObject* made = component.createWithInitialProperties(
            {{"webView", QVariant::fromValue(view.get())},
             {"active", active},
             {"webChat", QVariant::fromValue<QObject*>(&page)}});
        auto* item = qobject_cast<SharedChatView*>(made);
        if (!item)
            qWarning() << component.errors();
        if (item && parent)
            item->setParentItem(parent);
        return std::unique_ptr<SharedChatView>(item);
    }
};

} // namespace

class TestChatViewHost : public QObject {
    Q_OBJECT
private slots:
    void parkedFrame_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("empty") << QSizeF(0, 0) << QRectF(0, -2356, 400, 356);
        QTest::newRow("no width") << QSizeF(0, 300) << QRectF(0, -2356, 400, 356);
        QTest::newRow("no height") << QSizeF(640, 0) << QRectF(0, -2356, 400, 356);
        QTest::newRow("600 x 500 keeps its size") << QSizeF(600, 500) << QRectF(0, -2500, 600, 500);
    }
    void parkedFrame()
    {
        QFETCH(QSizeF, size);
        QFETCH(QRectF, frame);
        QCOMPARE(ChatViewHost::parkedFrame(size), frame);

        // The same frame through park(), from a view shown elsewhere.
        Panel p;
        QQuickItem container(p.window.contentItem());
        p.view->setParentItem(&container);
        p.view->setSize(size);
        p.page.host.park();
        QCOMPARE(p.view->parentItem(), p.window.contentItem());
        QCOMPARE(QRectF(p.view->position(), p.view->size()), frame);
    }

    // Parked below the host's other children, and still visible: a hidden page is throttled.
    void parkedViewSitsBelowAndStaysVisible()
    {
        Panel p;
        QQuickItem container(p.window.contentItem());
        p.view->setParentItem(&container);
        p.page.host.park();
        const QList<QQuickItem*> children = p.window.contentItem()->childItems();
        QCOMPARE(children.size(), 3);
        QCOMPARE(children.first(), p.view.get());
        QVERIFY(children.contains(p.other) && children.contains(&container));
        QVERIFY(p.view->isVisible());
        QCOMPARE(p.view->window(), &p.window);
    }

    // A second park leaves the first frame, even after the view's size changed.
    void parkTwiceKeepsTheFirstFrame()
    {
        Panel p;
        p.page.host.park();
        QCOMPARE(p.view->position(), QPointF(0, -2356));
        p.view->setSize(QSizeF(700, 700));
        p.view->stackAfter(p.other);
        p.page.host.park();
        QCOMPARE(p.view->position(), QPointF(0, -2356));
        QCOMPARE(p.window.contentItem()->childItems().last(), p.view.get());
    }

    void parkWithoutHostOrView()
    {
        Panel p;
        auto host = std::make_unique<QQuickItem>();
        QQuickItem container;
        p.page.host.setParkingHost(host.get());
        p.view->setParentItem(&container);
        host.reset();
        p.page.host.park();
        QCOMPARE(p.view->parentItem(), &container);

        p.page.host.setParkingHost(p.window.contentItem());
        p.page.setView(nullptr);
        p.page.host.park();
        QCOMPARE(p.view->parentItem(), &container);
    }

    // Inactive, the view stays parked; once active it moves in, fills the container and
    // follows its size, and the attach is confirmed on a later turn, once.
    void activeViewTakesTheWebView()
    {
        Panel p;
        p.page.host.park();
        auto shared = p.shared(false, p.window.contentItem());
        QVERIFY(shared);
        QSignalSpy attached(shared.get(), &SharedChatView::attached);
        QCoreApplication::processEvents();
        QCOMPARE(p.view->parentItem(), p.window.contentItem());
        QVERIFY(shared->childItems().isEmpty());

        shared->setActive(true);
        QCOMPARE(p.view->parentItem(), shared.get());
        QCOMPARE(QRectF(p.view->position(), p.view->size()), QRectF(0, 0, 300, 200));
        QCOMPARE(attached.size(), 0);
        QTRY_COMPARE(attached.size(), 1);

        shared->setSize(QSizeF(350, 250));
        QCOMPARE(p.view->size(), QSizeF(350, 250));
        QCoreApplication::processEvents();
        QCOMPARE(attached.size(), 1);

        // Turning it off leaves the view where it is.
        shared->setActive(false);
        QCOMPARE(p.view->parentItem(), shared.get());
        QVERIFY(p.page.calls.isEmpty());
    }

    void noAttachOutsideAWindow()
    {
        Panel p;
        auto shared = p.shared(true);
        QSignalSpy attached(shared.get(), &SharedChatView::attached);
        QCOMPARE(p.view->parentItem(), shared.get());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(attached.size(), 0);
    }

    // The view made or updated last holds the web view; dismantling the other one leaves it
    // there, dismantling the holder parks it below the host's children.
    void twoActiveViews()
    {
        Panel p;
        auto first = p.shared(true, p.window.contentItem());
        auto second = p.shared(true, p.window.contentItem());
        QCOMPARE(p.view->parentItem(), second.get());
        first.reset();
        QCOMPARE(p.view->parentItem(), second.get());
        QVERIFY(!p.page.calls.contains("park"));

        auto third = p.shared(false, p.window.contentItem());
        third->setActive(true);
        QCOMPARE(p.view->parentItem(), third.get());
        // Turned on again, the second one takes it back.
        second->setActive(false);
        QCOMPARE(p.view->parentItem(), third.get());
        second->setActive(true);
        QCOMPARE(p.view->parentItem(), second.get());

        second.reset();
        QCOMPARE(p.page.calls, QStringList{"park"});
        QCOMPARE(p.view->parentItem(), p.window.contentItem());
        QCOMPARE(p.window.contentItem()->childItems().first(), p.view.get());
        QCOMPARE(QRectF(p.view->position(), p.view->size()), QRectF(0, -2200, 300, 200));
        QVERIFY(p.view->isVisible());

        third.reset();
        QCOMPARE(p.page.calls, QStringList{"park"});
    }

    // Made in C++ rather than by a view file, the item works the same.
    void madeInCode()
    {
        Panel p;
        auto shared = std::make_unique<SharedChatView>(p.window.contentItem());
        shared->setSize(QSizeF(120, 80));
        shared->setWebChat(&p.page);
        shared->setWebView(p.view.get());
        shared->setActive(true);
        QCOMPARE(p.view->parentItem(), shared.get());
        QCOMPARE(p.view->size(), QSizeF(120, 80));
        QSignalSpy attached(shared.get(), &SharedChatView::attached);
        QTRY_COMPARE(attached.size(), 1);
        shared.reset();
        QCOMPARE(p.view->parentItem(), p.window.contentItem());
        QCOMPARE(p.view->position(), QPointF(0, -2080));
    }

    // A reloaded chat brings a new web view: the container that holds it parks that one.
    void dismantleParksTheViewHeldNow()
    {
        Panel p;
        auto shared = p.shared(true, p.window.contentItem());
        auto replacement = std::make_unique<QQuickItem>();
        p.view->setParentItem(nullptr);
        p.page.setView(replacement.get());
        shared->setWebView(replacement.get());
        QCOMPARE(replacement->parentItem(), shared.get());
        shared.reset();
        QCOMPARE(replacement->parentItem(), p.window.contentItem());
    }
};

QTEST_MAIN(TestChatViewHost)
#include "tst_chat_view_host.moc"
