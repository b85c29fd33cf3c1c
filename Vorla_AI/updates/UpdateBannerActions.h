#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

class NotchModel;

// What the update banner reads from and does to the panel model: the staged version, and the
// model's update requests, which do nothing while the model has none.
class UpdateBannerActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // A staged update is waiting; the banner shows exactly then.
    Q_PROPERTY(bool pending READ pending NOTIFY pendingUpdateChanged)
    Q_PROPERTY(QString version READ version NOTIFY pendingUpdateChanged)

public:
    explicit UpdateBannerActions(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    bool pending() const;
    QString version() const;

    // "Vorla 2.3.0 is ready": the banner's name for assistive technologies.
    Q_INVOKABLE static QString accessibleLabel(const QString& version);

    Q_INVOKABLE void showUpdate() const;
    Q_INVOKABLE void restartToUpdate() const;
    // Removes the banner; the staged update itself stays with the update driver.
    Q_INVOKABLE void later() const;

signals:
    void modelChanged();
    void pendingUpdateChanged();

private:
    QPointer<NotchModel> m_model;
};

} // namespace VorlaShell
