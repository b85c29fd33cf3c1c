#include "ChatViewHost.h"

namespace VorlaShell {

QRectF ChatViewHost::parkedFrame(QSizeF size)
{
    if (size.isEmpty())
        size = emptyParkedSize;
    return {QPointF(0, -parkedOffset - size.height()), size};
}

void ChatViewHost::park()
{
    if (!m_webView || !m_parkingHost || m_webView->parentItem() == m_parkingHost)
        return;
    const QRectF frame = parkedFrame(m_webView->size());
    m_webView->setParentItem(m_parkingHost);
    m_webView->setPosition(frame.topLeft());
    m_webView->setSize(frame.size());
    // Below every other child of the host, so nothing of the panel is ever covered by it.
    const QList<QQuickItem*> siblings = m_parkingHost->childItems();
    if (!siblings.isEmpty() && siblings.first() != m_webView)
        m_webView->stackBefore(siblings.first());
    m_webView->setVisible(true);
    m_webView->setProperty(parkedProperty, true);
}

void ChatViewHost::attach(QQuickItem* view, QQuickItem* container)
{
    if (!view || !container || view->parentItem() == container)
        return;
    view->setParentItem(container);
    view->setPosition(QPointF(0, 0));
    view->setSize(container->size());
    view->setVisible(true);
    view->setProperty(parkedProperty, false);
}

} // namespace VorlaShell
