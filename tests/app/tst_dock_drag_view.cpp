#include "dock/DockDragTarget.h"
#include "dock/DockDragView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>

using namespace VorlaShell;

namespace {

using Points = QList<QPointF>;

// Records the drag as the panel's docking would take it.
class RecordingDocking final : public DockDragTarget {
public:
    Points begins;
    Points moves;
    Points ends;

    void begin(const QPointF& point) override { begins.append(point); }
    void update(const QPointF& point) override { moves.append(point); }
    void end(const QPointF& point) override { ends.append(point); }
};

// A handle filling a window that sits away from the screen's origin, so a global position
// is never mistaken for a local one.
struct Handle {
    QQuickWindow window;
    DockDragView* view = new DockDragView(window.contentItem());
    RecordingDocking docking;
    const Points& begins = docking.begins;
    const Points& moves = docking.moves;
    const Points& ends = docking.ends;
    int clicks = 0;

    Handle()
    {
        window.setGeometry(300, 200, 200, 100);
        view->setSize(QSizeF(200, 100));
        QObject::connect(view, &DockDragView::clicked, [this] { ++clicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // The docking takes the drag once set, even after the handle was made.
    void setDocking() { view->setDocking(&docking); }

    QPointF global(const QPointF& local) const { return QPointF(window.position()) + local; }

    void send(QEvent::Type type, const QPointF& local, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, local, local, global(local), Qt::LeftButton, buttons,
                          Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QGuiApplication::sendEvent(&window, &event);
    }
    void press(const QPointF& p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void move(const QPointF& p) { send(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(const QPointF& p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
};

bool closedHandShowing()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::ClosedHandCursor;
}

} // namespace

class TestDockDragView : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    void dragThreshold_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<bool>("drags");
        QTest::newRow("5.9 across: a click") << QPointF(5.9, 0) << false;
        QTest::newRow("6 across: a drag") << QPointF(6, 0) << true;
        QTest::newRow("6 up: a drag") << QPointF(0, -6) << true;
        QTest::newRow("3,4 is 5 away: a click") << QPointF(3, 4) << false;
        QTest::newRow("3.6,4.8 is 6 away: a drag") << QPointF(3.6, 4.8) << true;
        QTest::newRow("no move: a click") << QPointF(0, 0) << false;
    }

    // The begin gets the press location, the first move follows at once with the current
    // one, and the end gets the release location; all of them global.
    void dragThreshold()
    {
        QFETCH(QPointF, delta);
        QFETCH(bool, drags);
        Handle h;
        const QPointF start(50, 40);
        h.press(start);
        // Set after the press: the handle reads its docking when it needs it.
        h.setDocking();
        h.move(start + delta);
        QCOMPARE(h.view->dragging(), drags);
        QCOMPARE(closedHandShowing(), drags);
        h.release(start + delta);

        QCOMPARE(h.view->dragging(), false);
        QVERIFY(!QGuiApplication::overrideCursor());
        if (drags) {
            QCOMPARE(h.begins, Points{h.global(start)});
            QCOMPARE(h.moves, Points{h.global(start + delta)});
            QCOMPARE(h.ends, Points{h.global(start + delta)});
            QCOMPARE(h.clicks, 0);
        } else {
            QVERIFY(h.begins.isEmpty());
            QVERIFY(h.moves.isEmpty());
            QVERIFY(h.ends.isEmpty());
            QCOMPARE(h.clicks, 1);
        }
    }

    // Small moves before the threshold report nothing; once dragging, every move is reported.
    void movesAfterTheThresholdFollowThePointer()
    {
        Handle h;
        h.setDocking();
        h.press({20, 20});
        h.move({22, 21});
        h.move({24, 22});
        QVERIFY(h.begins.isEmpty());
        h.move({30, 20});
        h.move({80, 60});
        h.move({150, 90});
        h.release({150, 90});
        QCOMPARE(h.begins, Points{h.global({20, 20})});
        QCOMPARE(h.moves, (Points{h.global({30, 20}), h.global({80, 60}), h.global({150, 90})}));
        QCOMPARE(h.ends, Points{h.global({150, 90})});
    }

    // Losing the grab mid-drag (another window takes the pointer) restores the cursor and ends
    // the drag where the pointer was last seen; nothing arrives after.
    void ungrabRestoresTheCursorAndEndsTheDrag()
    {
        Handle h;
        h.setDocking();
        h.press({20, 20});
        h.move({40, 20});
        QVERIFY(closedHandShowing());
        QVERIFY(h.view->holdsCursor());

        h.view->ungrabMouse();
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!h.view->dragging());
        QCOMPARE(h.ends, Points{h.global({40, 20})});

        h.move({60, 20});
        h.release({60, 20});
        QCOMPARE(h.ends.size(), 1);
        QCOMPARE(h.moves.size(), 1);
        QCOMPARE(h.clicks, 0);
    }

    // A handle destroyed mid-drag leaves no closed hand behind.
    void destroyedMidDragRestoresTheCursor()
    {
        Handle h;
        h.press({20, 20});
        h.move({40, 20});
        QVERIFY(closedHandShowing());
        delete h.view;
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Without a docking a drag still shows the closed hand and reports nothing; a click still
    // clicks.
    void withoutDockingOnlyTheCursorChanges()
    {
        Handle h;
        h.press({20, 20});
        h.move({40, 20});
        QVERIFY(closedHandShowing());
        h.release({40, 20});
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(h.clicks, 0);

        h.press({20, 20});
        h.release({20, 20});
        QCOMPARE(h.clicks, 1);
    }
};

QTEST_MAIN(TestDockDragView)
#include "tst_dock_drag_view.moc"
