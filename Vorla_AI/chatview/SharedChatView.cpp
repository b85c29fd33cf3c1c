#include "SharedChatView.h"

#include "ChatViewHost.h"
#include "WebChatState.h"

#include "model/Assign.h"

namespace VorlaShell {

SharedChatView::SharedChatView(QQuickItem* parent) : QQuickItem(parent) {}

SharedChatView::~SharedChatView()
{
    // A view that another container took meanwhile stays where it is. The view held now
    // counts, not only the one at creation: a reloaded chat brings a new view, and a view left
    // in a dead container would end up outside every window.
    if (m_webView && m_webView->parentItem() == this && m_parkingChat)
        m_parkingChat->park();
}

void SharedChatView::setWebView(QQuickItem* webView)
{
    if (!assign(m_webView, QPointer(webView)))
        return;
    emit webViewChanged();
    update();
}

void SharedChatView::setActive(bool active)
{
    if (!assign(m_active, active))
        return;
    emit activeChanged();
    update();
}

void SharedChatView::setWebChat(QObject* webChat)
{
    if (!assign(m_webChat, QPointer(webChat)))
        return;
    // Made in C++ the item is complete from the start: its first web chat is the one kept.
    if (isComponentComplete() && !m_parkingChat)
        m_parkingChat = qobject_cast<WebChatState*>(m_webChat);
    emit webChatChanged();
}

void SharedChatView::componentComplete()
{
    QQuickItem::componentComplete();
    m_parkingChat = qobject_cast<WebChatState*>(m_webChat);
    update();
}

void SharedChatView::update()
{
    if (!isComponentComplete() || !m_active || !m_webView)
        return;
    ChatViewHost::attach(m_webView, this);
    QMetaObject::invokeMethod(
        this,
        [this, view = m_webView] {
            if (view && view->parentItem() == this && view->window())
                emit attached();
        },
        Qt::QueuedConnection);
}

void SharedChatView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_webView && m_webView->parentItem() == this)
        m_webView->setSize(newGeometry.size());
}

} // namespace VorlaShell
