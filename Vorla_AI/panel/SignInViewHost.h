#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

class NotchViewState;

// The place in a chat surface's sign-in area where the web sign-in's one view shows. Made
// complete, and whenever `agentSetup` changes, it takes the view its `views` offer for that
// mode from wherever it sits, makes it fill this item and gives it the keyboard focus of its
// window, so the member can type as soon as the window is active. The panel and the full-app
// window take the same view in turn: it moves with its page as it is, never reloaded.
class SignInViewHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VorlaShell::NotchViewState* views READ views WRITE setViews NOTIFY viewsChanged)
    Q_PROPERTY(bool agentSetup READ agentSetup WRITE setAgentSetup NOTIFY agentSetupChanged)
    // The view taken last; it stays while the views offer none.
    Q_PROPERTY(QQuickItem* view READ view NOTIFY viewChanged)

public:
    explicit SignInViewHost(QQuickItem* parent = nullptr);

    NotchViewState* views() const { return m_views; }
    void setViews(NotchViewState* views);
    bool agentSetup() const { return m_agentSetup; }
    void setAgentSetup(bool agentSetup);
    QQuickItem* view() const { return m_view; }

signals:
    void viewsChanged();
    void agentSetupChanged();
    void viewChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void take();

    QPointer<NotchViewState> m_views;
    QPointer<QQuickItem> m_view;
    bool m_agentSetup = false;
};

} // namespace VorlaShell
