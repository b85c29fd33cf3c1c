#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <utility>

namespace VorlaTest {

// The ways a member sets off the focused button: 0 is a screen reader's press.
inline void addButtonWays(const char* button)
{
    const std::pair<int, const char*> ways[] = {{0, "press"},
                                                {Qt::Key_Return, "return"},
                                                {Qt::Key_Enter, "enter"},
                                                {Qt::Key_Space, "space"}};
    for (const auto& [key, way] : ways)
        QTest::addRow("%s: %s", button, way) << QString::fromUtf8(button) << key;
}

// Tabs through the window until `button` has the keyboard; false when Tab never reaches it.
inline bool tabTo(QQuickWindow& window, QQuickItem* button)
{
    for (int i = 0; i < 12 && !button->hasActiveFocus(); ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    return button->hasActiveFocus();
}

// Sets off `button` as a member would: the key `key` where it has the keyboard, or (0) the
// screen reader's press. False when the button offers no press.
inline bool setOff(QQuickWindow& window, QQuickItem* button, int key)
{
    if (key) {
        QTest::keyClick(&window, Qt::Key(key));
        return true;
    }
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    QAccessibleActionInterface* actions = element ? element->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// The button as a screen reader finds it: a shown, focusable button named `name`.
inline bool readAsButton(QQuickItem* button, const QString& name)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    if (!element) {
        qWarning("no accessible element");
        return false;
    }
    const bool fits = element->role() == QAccessible::Button &&
                      element->text(QAccessible::Name) == name && element->state().focusable &&
                      !element->state().invisible;
    if (!fits)
        qWarning().noquote() << "read as" << element->role() << element->text(QAccessible::Name)
                             << "focusable" << bool(element->state().focusable) << "invisible"
                             << bool(element->state().invisible);
    return fits;
}

} // namespace VorlaTest
