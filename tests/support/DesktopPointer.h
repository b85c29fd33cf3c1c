#pragma once

#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTest>

// The real pointer and keys on the test desktop, driven through xdotool.
namespace VorlaTest {

inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// xdotool returns once the X server has the event; the short wait lets it reach our windows.
inline bool moveTo(const QPoint& at)
{
    const bool moved =
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(40);
    return moved;
}

// "mousedown", "mouseup" or "click" of the left button.
inline bool button(const char* action)
{
    const bool done = xdotool({QString::fromLatin1(action), QStringLiteral("1")});
    QTest::qWait(40);
    return done;
}

} // namespace VorlaTest
