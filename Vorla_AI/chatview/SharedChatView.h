#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

class WebChatState;

// The place in a chat view where the one shared web view shows. While active it takes the
// web view from wherever it sits and makes it fill this item; when this item goes away while
// still holding the view, the web chat parks it again. Turning `active` off leaves the view
// where it is.
class SharedChatView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* webView READ webView WRITE setWebView NOTIFY webViewChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The web chat whose park() takes the view back; the one at creation is kept.
    Q_PROPERTY(QObject* webChat READ webChat WRITE setWebChat NOTIFY webChatChanged)

public:
    explicit SharedChatView(QQuickItem* parent = nullptr);
    ~SharedChatView() override;

    QQuickItem* webView() const { return m_webView; }
    void setWebView(QQuickItem* webView);
    bool active() const { return m_active; }
    void setActive(bool active);
    QObject* webChat() const { return m_webChat; }
    void setWebChat(QObject* webChat);

signals:
    void webViewChanged();
    void activeChanged();
    void webChatChanged();
    // The web view sits in this item inside a window; emitted on a later turn of the event
    // loop than the move, never from inside it.
    void attached();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void update();

    QPointer<QQuickItem> m_webView;
    bool m_active = false;
    QPointer<QObject> m_webChat;
    // Taken when the item is made: the park of the container's whole life.
    QPointer<WebChatState> m_parkingChat;
};

} // namespace VorlaShell
