#include "DesktopSession.h"
#include "TestClock.h"

#include "backdrop/BackdropWindow.h"
#include "backdrop/DesktopBackdrop.h"
#include "platform/X11Compositing.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

using namespace VorlaShell;
using namespace std::chrono_literals;

namespace {

// The resident set of this process in kB, from /proc.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^VmRSS:\\s+(\\d+) kB"),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Clicks the display at a global point through the X server, as the member would.
bool clickAt(const QPoint& at)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

// A window of another program under the covers, counting the clicks that reach it.
class WindowBelow final : public QWindow {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

// On the test desktop (Xvfb): with xcompmgr owning _NET_WM_CM_S0 the covers map, take a
// click, let clicks through during a fade-out and carry the blur hint the desktop offers;
// without a compositor there are none.
class TestDesktopBackdropX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session has no X display");
        if (X11Compositing::compositorRunning())
            QSKIP("a compositor already runs on this display");
    }

    void withoutCompositorNoCovers()
    {
        VorlaTest::TestClock clock;
        DesktopBackdrop backdrop(clock);
        QWindow panel;
        backdrop.showBackdrop(&panel);
        QVERIFY(backdrop.windows().isEmpty());
        backdrop.hideBackdrop();
    }

    void withCompositor()
    {
        // Offer the blur hint the way a desktop that has it does.
        QVERIFY(
            run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"),
                 QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
                 QString::fromLatin1(X11Compositing::blurBehindAtom)}));
        auto removeHint = qScopeGuard([] {
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                          QStringLiteral("_NET_SUPPORTED")});
        });
        QVERIFY(X11Compositing::supports(QString::fromLatin1(X11Compositing::blurBehindAtom)));

        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(compositor.waitForStarted());
        auto stop = qScopeGuard([&compositor] {
            compositor.terminate();
            compositor.waitForFinished(3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(X11Compositing::compositorRunning(), 5000);

        VorlaTest::TestClock clock;
        DesktopBackdrop backdrop(clock);
        int dismissals = 0;
        backdrop.setOnDismiss([&dismissals] { ++dismissals; });
        QWindow panel;
        panel.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        panel.setGeometry(600, 0, 300, 40);
        panel.show();
        WindowBelow below;
        below.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        below.setGeometry(100, 300, 200, 200);
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        const QPoint inBelow(200, 400);

        const qint64 before = residentKb();
        backdrop.showBackdrop(&panel);
        QCOMPARE(backdrop.windows().size(), QGuiApplication::screens().size());
        BackdropWindow* cover = backdrop.windows().first();
        QVERIFY(QTest::qWaitForWindowExposed(cover));
        clock.advance(200ms);
        QCOMPARE(cover->opacity(), 0.85);
        QCOMPARE(X11Compositing::propertyLength(
                     cover, QString::fromLatin1(X11Compositing::blurBehindAtom)),
                 std::optional(0));
        QTRY_VERIFY(residentKb() > 0);
        qInfo("RSS per backdrop window: %.1f MB (goal 10 MB)",
              double(residentKb() - before) / 1024.0 / double(backdrop.windows().size()));

        QVERIFY(clickAt(inBelow));
        QTRY_COMPARE(dismissals, 1);
        QCOMPARE(below.presses, 0);

        // During the fade-out the cover lets clicks through, without being made anew.
        const WId id = cover->winId();
        backdrop.hideBackdrop();
        QCOMPARE(cover->winId(), id);
        QVERIFY(clickAt(inBelow));
        QTRY_COMPARE(below.presses, 1);
        QCOMPARE(dismissals, 1);
        clock.advance(200ms);
        QVERIFY(!cover->isVisible());
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopBackdropX11, QGuiApplication)
#include "tst_desktop_backdrop_x11.moc"
