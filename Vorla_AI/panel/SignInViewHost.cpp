#include "panel/SignInViewHost.h"

#include "model/Assign.h"
#include "panel/NotchViewState.h"

namespace VorlaShell {

SignInViewHost::SignInViewHost(QQuickItem* parent) : QQuickItem(parent) {}

void SignInViewHost::setViews(NotchViewState* views)
{
    if (!assign(m_views, QPointer(views)))
        return;
    emit viewsChanged();
}

void SignInViewHost::setAgentSetup(bool agentSetup)
{
    if (!assign(m_agentSetup, agentSetup))
        return;
    emit agentSetupChanged();
    take();
}

void SignInViewHost::componentComplete()
{
    QQuickItem::componentComplete();
    take();
}

void SignInViewHost::take()
{
    if (!isComponentComplete() || !m_views)
        return;
    QQuickItem* view = m_views->signInView(m_agentSetup);
    if (!view)
        return;
    if (assign(m_view, QPointer(view)))
        emit viewChanged();
    view->setParentItem(this);
    view->setPosition(QPointF(0, 0));
    view->setSize(size());
    view->setVisible(true);
    view->forceActiveFocus();
}

void SignInViewHost::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_view && m_view->parentItem() == this)
        m_view->setSize(newGeometry.size());
}

} // namespace VorlaShell
