#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QQuickItem;

namespace VorlaShell {

// What a web view of ours reports, forwarded from its QML handlers (qml/WebPageView.qml)
// to the C++ object that owns it. QtWebEngine's view class is private in Qt 6.4, so its
// signals reach C++ this way. Each forward names the view it came from.
class WebViewHooks final : public QObject {
    Q_OBJECT
public:
    using ViewCall = std::function<void(QQuickItem* view)>;
    using RequestCall = std::function<void(QQuickItem* view, QObject* request)>;

    using QObject::QObject;

    Q_INVOKABLE void forwardNavigation(QQuickItem* view, QObject* request)
    {
        if (navigationRequested)
            navigationRequested(view, request);
    }
    Q_INVOKABLE void forwardNewWindow(QQuickItem* view, QObject* request)
    {
        if (newWindowRequested)
            newWindowRequested(view, request);
    }
    Q_INVOKABLE void forwardFileDialog(QQuickItem* view, QObject* request)
    {
        if (fileDialogRequested)
            fileDialogRequested(view, request);
    }
    Q_INVOKABLE void forwardLoading(QQuickItem* view, int status, int errorCode)
    {
        if (loadingChanged)
            loadingChanged(view, status, errorCode);
    }
    Q_INVOKABLE void forwardUrl(QQuickItem* view)
    {
        if (urlChanged)
            urlChanged(view);
    }
    Q_INVOKABLE void forwardRenderProcessTerminated(QQuickItem* view)
    {
        if (renderProcessTerminated)
            renderProcessTerminated(view);
    }
    Q_INVOKABLE void forwardWindowClose(QQuickItem* view)
    {
        if (windowCloseRequested)
            windowCloseRequested(view);
    }
    Q_INVOKABLE void forwardDownload(QObject* download)
    {
        if (downloadRequested)
            downloadRequested(download);
    }
    Q_INVOKABLE void forwardResult(int token, const QVariant& result)
    {
        if (evaluated)
            evaluated(token, result);
    }

    RequestCall navigationRequested;
    RequestCall newWindowRequested;
    RequestCall fileDialogRequested;
    std::function<void(QQuickItem* view, int status, int errorCode)> loadingChanged;
    ViewCall urlChanged;
    ViewCall renderProcessTerminated;
    ViewCall windowCloseRequested;
    std::function<void(QObject* download)> downloadRequested;
    std::function<void(int token, const QVariant& result)> evaluated;
};

} // namespace VorlaShell
