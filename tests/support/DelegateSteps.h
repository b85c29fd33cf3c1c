#pragma once

#include "app/AppDelegate.h"

#include "TestClock.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace VorlaTest {

// The item of the delegate's status menu with exactly this title, or null.
inline QAction* statusMenuAction(const VorlaShell::AppDelegate& delegate, const QString& title)
{
    for (QAction* action : delegate.statusMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Runs the clock in the hold-to-talk poll's steps while the desktop's events arrive, until
// `done` or about six seconds of the clock.
inline bool stepUntil(TestClock& clock, const std::function<bool()>& done)
{
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock.advance(std::chrono::milliseconds(30));
        if (done())
            return true;
    }
    return false;
}

// Ends a delegate that showed web pages on the desktop: the tray host drops its icon before the
// next test's icon arrives, and the pages and their profiles go before the engine.
inline void endDelegateWithPages(std::unique_ptr<VorlaShell::AppDelegate>& delegate)
{
    if (delegate->statusItem())
        delegate->statusItem()->hide();
    QTest::qWait(300);
    delegate.reset();
    QTest::qWait(50);
}

} // namespace VorlaTest
