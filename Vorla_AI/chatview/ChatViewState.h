#pragma once

#include "ChatViewRules.h"

#include "appearance/AppearanceSettings.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class NotchModel;
class WebChatState;

// What one chat view (the surface, the brand or the actions) shows, read from the panel
// model, its session, the web chat and the appearance settings, and the operations its
// controls call. Every output follows ChatViewRules and is recomputed whenever one of the
// sources changes; `changed` then tells the view to read again.
class ChatViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The sources; the view sets them. Held weakly.
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* webChat READ webChat WRITE setWebChat NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(bool inWindow READ inWindow WRITE setInWindow NOTIFY sourcesChanged)
    // The two stored appearance settings, for the appearance popover; null without settings.
    Q_PROPERTY(VorlaShell::AppearanceSettings* appearance READ appearance NOTIFY sourcesChanged)

    Q_PROPERTY(bool showsHeader READ showsHeader NOTIFY changed)
    Q_PROPERTY(bool showsBrand READ showsBrand NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool errorRetry READ errorRetry NOTIFY changed)
    Q_PROPERTY(bool showsUpdateBanner READ showsUpdateBanner NOTIFY changed)
    // The staged version while the banner shows, else empty.
    Q_PROPERTY(QString pendingUpdate READ pendingUpdate NOTIFY changed)
    Q_PROPERTY(int mainArea READ mainArea NOTIFY changed)
    Q_PROPERTY(QQuickItem* webView READ webView NOTIFY changed)
    Q_PROPERTY(bool webViewActive READ webViewActive NOTIFY changed)
    Q_PROPERTY(bool showsLoadingIndicator READ showsLoadingIndicator NOTIFY changed)
    Q_PROPERTY(bool showsBackArrow READ showsBackArrow NOTIFY changed)
    Q_PROPERTY(QVariantList controls READ controlList NOTIFY changed)

public:
    explicit ChatViewState(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    QObject* webChat() const;
    void setWebChat(QObject* webChat);
    QObject* settings() const;
    void setSettings(QObject* settings);
    AppearanceSettings* appearance() const { return m_appearance.get(); }
    bool inWindow() const { return m_inWindow; }
    void setInWindow(bool inWindow);

    // What the sources hold now; defaults for a source not set.
    ChatViewRules::Inputs inputs() const;

    bool showsHeader() const { return ChatViewRules::showsHeader(m_inWindow); }
    bool showsBrand() const { return ChatViewRules::showsBrand(inputs()); }
    bool hasError() const { return ChatViewRules::errorRow(inputs()).has_value(); }
    QString errorMessage() const;
    bool errorRetry() const;
    bool showsUpdateBanner() const { return ChatViewRules::showsUpdateBanner(inputs()); }
    QString pendingUpdate() const { return inputs().pendingUpdate.value_or(QString()); }
    int mainArea() const { return int(ChatViewRules::mainArea(inputs())); }
    QQuickItem* webView() const;
    bool webViewActive() const { return ChatViewRules::webViewActive(inputs(), m_inWindow); }
    bool showsLoadingIndicator() const { return ChatViewRules::showsLoadingIndicator(inputs()); }
    bool showsBackArrow() const { return ChatViewRules::showsBackArrow(inputs()); }
    QList<ChatViewRules::ControlView> controls() const;
    QVariantList controlList() const;

    // The brand was clicked: away from the chat home the page returns to it.
    Q_INVOKABLE void clickBrand();
    // The back arrow: the page returns to the chat.
    Q_INVOKABLE void backToChat();
    // The error row's "Retry": reloads the page.
    Q_INVOKABLE void retry();
    // The error row's close symbol: clears the model's own error.
    Q_INVOKABLE void closeError();
    // The shared web view sits in this surface: the composer takes focus when the surface
    // still shows its presentation.
    Q_INVOKABLE void viewAttached();
    // "Try again" in the recovery view.
    Q_INVOKABLE void tryAgain();
    // "Use a different account" in the recovery view.
    Q_INVOKABLE void useDifferentAccount();
    // A chat action; ignored unless that control is shown and enabled. The appearance
    // control's popover belongs to the view: here it does nothing.
    Q_INVOKABLE void trigger(int control);

signals:
    void sourcesChanged();
    void changed();

private:
    NotchModel* notchModel() const;
    WebChatState* chat() const;
    void connectSources();

    QPointer<QObject> m_model;
    QPointer<QObject> m_webChat;
    QPointer<VorlaCore::Settings> m_settings;
    std::unique_ptr<AppearanceSettings> m_appearance;
    bool m_inWindow = false;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace VorlaShell
