#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>

namespace VorlaShell {

// Where the one chat web view sits: in the chat view that shows it, or parked in the panel's
// window above its visible area with its page loaded. The view only ever moves by
// re-parenting, so its page is never reloaded, and it is never hidden: a hidden web view is
// throttled, a parked one keeps running.
class ChatViewHost final {
public:
    // A parked view that had no size yet gets this one.
    static constexpr QSizeF emptyParkedSize{400, 356};
    // How far above the host's top edge a parked view's bottom edge sits.
    static constexpr double parkedOffset = 2000;
    // The view's property that says it is parked (WebPageView.qml): a parked page is out of
    // the accessibility tree, as it is out of sight.
    static constexpr const char* parkedProperty = "parked";

    QQuickItem* webView() const { return m_webView; }
    void setWebView(QQuickItem* webView) { m_webView = webView; }
    // The panel window's root item; held weakly.
    QQuickItem* parkingHost() const { return m_parkingHost; }
    void setParkingHost(QQuickItem* host) { m_parkingHost = host; }

    // Moves the web view into the parking host, below the host's other children. Nothing
    // without a view or a host, or when the view is parked already (its frame stays).
    void park();

    // The frame of a parked view of `size` (an empty size parks at emptyParkedSize): at the
    // host's left edge, wholly above its top edge.
    static QRectF parkedFrame(QSizeF size);
    // Moves `view` into `container`, filling it; nothing when it already sits there.
    static void attach(QQuickItem* view, QQuickItem* container);

private:
    QPointer<QQuickItem> m_webView;
    QPointer<QQuickItem> m_parkingHost;
};

} // namespace VorlaShell
