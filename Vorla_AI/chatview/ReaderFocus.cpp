#include "chatview/ReaderFocus.h"

#include "chatview/ChatViewHost.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace VorlaShell {

namespace {

QQuickItem* itemOf(const QAccessibleInterface* node)
{
    return qobject_cast<QQuickItem*>(node->object());
}

void takeKeyboard(QAccessible::Id id)
{
    QAccessibleInterface* node = QAccessible::accessibleInterface(id);
    if (!node || !node->isValid() || itemOf(node) || node->role() == QAccessible::WebDocument)
        return;
    // The page's nodes lead up to its view, the first with an item.
    QQuickItem* view = nullptr;
    for (QAccessibleInterface* up = node->parent(); up && !view; up = up->parent())
        view = itemOf(up);
    if (!view || view->hasActiveFocus() || !view->isVisible() || !view->window() ||
        !view->window()->isVisible() || view->property(ChatViewHost::parkedProperty).toBool())
        return;
    view->forceActiveFocus(Qt::OtherFocusReason);
}

void observe(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus) {
        if (QAccessibleInterface* node = event->accessibleInterface(); node && !itemOf(node)) {
            // After the event: the focus moves no item while Qt reports it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [id = QAccessible::uniqueId(node)] { takeKeyboard(id); }, Qt::QueuedConnection);
        }
    }
    // Qt hands an event to its platform bridge only while no handler is installed. Passed on
    // this way, a table's model change is told to its table twice: the only tables here are the
    // page's, whose nodes do nothing with it.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&observe);
}

} // namespace

void followPageFocus()
{
    QAccessible::installUpdateHandler(&observe);
}

} // namespace VorlaShell
