#pragma once

#include "ChatSize.h"
#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace VorlaShell {

// What the chat views read of the web chat host and ask of it, beside what the panel model
// uses (WebChat). The host derives from this and emits each signal when its value
// changes.
class WebChatState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The web chat host makes it")
    Q_PROPERTY(QQuickItem* webView READ webView NOTIFY webViewChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(bool isAtAgentHome READ isAtAgentHome NOTIFY pathChanged)
    Q_PROPERTY(bool browserAvailable READ browserAvailable NOTIFY browserAvailableChanged)

public:
    // The page controls the program can open.
    enum class Control { Search, Browser };
    Q_ENUM(Control)

    using QObject::QObject;

    // The page's name of a control: "search", "browser".
    static QString rawValue(Control control);
    // The chat's home: exactly "/agent" or "/agent/"; a deeper path is away from it.
    static bool isAgentHome(QStringView path) { return path == u"/agent" || path == u"/agent/"; }

    // The one chat web view, while loaded.
    virtual QQuickItem* webView() const = 0;
    virtual bool loading() const = 0;
    virtual std::optional<QString> error() const = 0;
    QString errorText() const { return error().value_or(QString()); }
    // The path of the page shown; "/agent" while nothing is loaded.
    virtual QString path() const = 0;
    virtual bool browserAvailable() const = 0;
    bool isAtAgentHome() const { return isAgentHome(path()); }

    // Clears the error and loads the current page again.
    virtual void reload() = 0;
    // Moves the web view back to its parking place.
    virtual void park() = 0;
    // Tells the page that the chat was opened; away from the chat home it loads the chat.
    virtual void open(bool focus) = 0;
    // Asks the page to open a control; the host reports a control that is not ready.
    virtual void openControl(Control control) = 0;

signals:
    void webViewChanged();
    void loadingChanged();
    void errorChanged();
    void pathChanged();
    void browserAvailableChanged();
};

} // namespace VorlaShell
