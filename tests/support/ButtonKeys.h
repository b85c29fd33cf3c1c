#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <utility>

namespace VorlaTest {

// The way of a left click at the button's centre, through the scene.
constexpr int clickWay = -1;

// The ways a member sets off the focused button: 0 is a screen reader's press; with `click`,
// also a click of the mouse (clickWay).
inline void addButtonWays(const char* button, bool click = false)
{
    const std::pair<int, const char*> ways[] = {{0, "press"},
                                                {Qt::Key_Return, "return"},
                                                {Qt::Key_Enter, "enter"},
                                                {Qt::Key_Space, "space"},
                                                {clickWay, "click"}};
    for (const auto& [key, way] : ways) {
        if (key != clickWay || click)
            QTest::addRow("%s: %s", button, way) << QString::fromUtf8(button) << key;
    }
}

// A left click at the centre of `item`, delivered to the window as the display would: the
// scene decides which item takes it. False when the item's centre is outside the window.
inline bool clickAtCentre(QQuickWindow& window, const QQuickItem* item)
{
    const QPoint centre =
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (!QRect(QPoint(), window.size()).contains(centre))
        return false;
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
    return true;
}

// Tabs through the window until `button` has the keyboard; false when Tab never reaches it.
inline bool tabTo(QQuickWindow& window, QQuickItem* button)
{
    for (int i = 0; i < 12 && !button->hasActiveFocus(); ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    return button->hasActiveFocus();
}

// Sets off `button` as a member would: the key `key` where it has the keyboard, (0) the
// screen reader's press, or (clickWay) a click. False when the button offers no press.
inline bool setOff(QQuickWindow& window, QQuickItem* button, int key)
{
    if (key == clickWay)
        return clickAtCentre(window, button);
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
