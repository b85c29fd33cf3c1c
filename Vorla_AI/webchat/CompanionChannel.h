#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QQmlWebChannel;

namespace VorlaShell {

class CompanionBridge;

// The chat page's companion: the scripts added to the page, the channel object
// "vorlaCompanion" that the companion reports to, and the program's calls into it. Only the
// page it is attached to is heard or spoken to, and only while that page shows the service
// itself.
class CompanionChannel final : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(bool)>;

    using QObject::QObject;

    // Adds the channel's script and the companion, told `origin`, to `page`, and connects the
    // page to the bridge on `channel`, which must outlive the attachment.
    void attach(QQuickItem* page, QQmlWebChannel& channel, const QUrl& origin);
    // Forgets the page; calls still waiting for its answer learn that nothing happened.
    void detach();
    // The attached page shows the service itself.
    bool reachesService() const;

    // Tells the companion the chat's size, theme and open state.
    void configure(const QJsonObject& settings);
    // Asks the page to open a control; `done` gets whether it did.
    void openControl(const QString& control, Answer done);
    // Asks the page to close its overlay; `done` gets whether it closed one.
    void dismissOverlay(Answer done);
    // A script's result, as the page's hooks report it.
    void evaluated(int token, const QVariant& result);

    // The page's reports.
    std::function<void(bool available)> onBrowserAvailable;
    std::function<void(const QString& theme)> onTheme;

private:
    void addScripts();
    void evaluate(const QString& code, std::function<void(const QVariant&)> done);
    void handleMessage(QQuickItem* page, const QJsonValue& body);

    QPointer<QQuickItem> m_page;
    QUrl m_origin;
    QPointer<QQmlWebChannel> m_channel;
    QPointer<CompanionBridge> m_bridge;
    int m_nextToken = 0;
    QHash<int, std::function<void(const QVariant&)>> m_evaluations;
};

} // namespace VorlaShell
