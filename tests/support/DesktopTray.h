#pragma once

#include <QAction>
#include <QByteArray>
#include <QMenu>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <optional>

// The tray host and the windows of the test desktop as the X server has them, seen and clicked
// through xdotool and xwininfo.
namespace VorlaTest {

inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

inline void clickAt(const QPoint& global)
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// A window's frame as the X server has it mapped; an empty rectangle when it is not viewable.
inline QRect mappedFrame(WId window)
{
    const QByteArray info =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!info.contains("IsViewable"))
        return {};
    const auto field = [&](const QByteArray& name) {
        const qsizetype at = info.indexOf(name);
        const qsizetype end = info.indexOf('\n', at);
        return info.mid(at + name.size(), end - at - name.size()).trimmed().toInt();
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

// The first window whose name is exactly `name`.
inline std::optional<WId> windowNamed(const QString& name)
{
    // xdotool's search dies of BadWindow, having found nothing, when any window on the display
    // goes while it walks the tree (the program makes and drops windows as it starts): such a
    // search is made again, not taken for an answer.
    QByteArray found;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QLatin1Char('^') + name + '$'});
        if (!search.waitForFinished(10000))
            return std::nullopt;
        found = search.readAllStandardOutput();
        if (!search.readAllStandardError().contains("X Error"))
            break;
    }
    const QList<QByteArray> ids = found.split('\n');
    bool ok = false;
    const WId id = ids.value(0).toULongLong(&ok);
    return ok ? std::optional<WId>(id) : std::nullopt;
}

// The middle of the one icon embedded in the tray host (trayer's window "panel"): Qt does not
// know where the host put it.
inline QPoint trayIcon()
{
    const std::optional<WId> host = windowNamed(QStringLiteral("panel"));
    if (!host)
        return {};
    const QRect frame = mappedFrame(*host);
    return frame.isEmpty() ? QPoint() : frame.center();
}

// Whether a window of the program `name` is embedded in the tray host.
inline bool trayHolds(const QString& name)
{
    const std::optional<WId> host = windowNamed(QStringLiteral("panel"));
    return host && runTool(QStringLiteral("xwininfo"),
                           {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(*host)})
                       .contains('"' + name.toUtf8() + '"');
}

// Opens the tray icon's menu with a click and chooses the item titled `title`.
inline bool chooseFromTray(QMenu* menu, const QString& title)
{
    // A click that lands while the tray is still settling after the last menu closed is lost
    // on a busy display: click again rather than fail.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        clickAt(trayIcon());
        shown = QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
    }
    if (!shown)
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
            return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000);
        }
    }
    return false;
}

} // namespace VorlaTest
