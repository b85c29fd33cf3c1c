#pragma once

#include "model/AccessibilitySettings.h"
#include "platform/ActiveWindowSource.h"
#include "platform/SessionWatcher.h"

#include <QList>

#include <optional>

namespace VorlaTest {

// The session as the test plays it: the machine sleeps and wakes, the member locks and unlocks.
class FakeSessionWatcher final : public VorlaShell::SessionWatcher {
public:
    void sleep() { emit goingToSleep(); }
    void wake() { emit wokeUp(); }
    void lock() { emit locked(); }
    void unlock() { emit unlocked(); }
};

// The desktop's active window as the test sets it, and the activations asked of it.
class FakeActiveWindow final : public VorlaShell::ActiveWindowSource {
public:
    // The active window and whether it is another program's.
    quint32 active = 0;
    bool activeIsForeign = false;
    QList<quint32> activations;
    QList<quint32> raises;
    // The windows that gave up the keyboard.
    QList<quint32> releases;
    // The windows that took the keyboard themselves, without a window manager.
    QList<quint32> takes;
    // The window with the keyboard: none when it goes to the pointer's window.
    std::optional<quint32> keyboard;
    // A window manager hands out the activation.
    bool windowManager = false;
    // It activates every ordinary window it maps.
    bool activatesOnMap = false;

    // Another program's window comes to the front.
    void activateForeign(quint32 window);
    // One of the program's own windows comes to the front.
    void activateOwn(quint32 window);

    std::optional<quint32> current() const override;
    std::optional<quint32> foreign() const override;
    // The desktop does as asked: the window comes to the front.
    void activate(quint32 window) override;
    void raise(quint32 window) override { raises.append(window); }
    void releaseKeyboard(quint32 window) override
    {
        releases.append(window);
        if (keyboard == window)
            keyboard.reset();
    }
    void takeKeyboard(quint32 window) override
    {
        takes.append(window);
        keyboard = window;
    }
    std::optional<quint32> keyboardWindow() const override { return keyboard; }
    bool windowManagerRunning() const override { return windowManager; }
    bool activatesWhatItMaps() const override { return windowManager && activatesOnMap; }
};

// The desktop's accessibility wishes, as the test sets them.
class FakeAccessibilitySettings final : public VorlaShell::AccessibilitySettings {
public:
    using AccessibilitySettings::setReduceMotion;
};

} // namespace VorlaTest
