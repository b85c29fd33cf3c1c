#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>

namespace VorlaShell {

// The channel object "vorlaCompanion" of one chat web view: the companion script posts the
// page's reports here. It remembers its view, so a report names the page it came from.
class CompanionBridge final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QPointer<QQuickItem> view;
    std::function<void(QQuickItem* view, const QJsonValue& body)> onMessage;

    Q_INVOKABLE void post(const QJsonValue& body)
    {
        if (onMessage)
            onMessage(view, body);
    }
};

} // namespace VorlaShell
