#include "updates/UpdateBannerActions.h"

#include "model/Assign.h"
#include "model/NotchModel.h"
#include "model/UpdateRequests.h"

namespace VorlaShell {

UpdateBannerActions::UpdateBannerActions(QObject* parent) : QObject(parent) {}

QObject* UpdateBannerActions::model() const
{
    return m_model;
}

void UpdateBannerActions::setModel(QObject* model)
{
    QPointer<NotchModel> previous = m_model;
    if (!assign(m_model, QPointer(qobject_cast<NotchModel*>(model))))
        return;
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    if (m_model) {
        connect(m_model, &NotchModel::pendingUpdateChanged, this,
                &UpdateBannerActions::pendingUpdateChanged);
        connect(m_model, &QObject::destroyed, this, &UpdateBannerActions::pendingUpdateChanged);
    }
    emit modelChanged();
    emit pendingUpdateChanged();
}

bool UpdateBannerActions::pending() const
{
    return m_model && m_model->pendingUpdate().has_value();
}

QString UpdateBannerActions::version() const
{
    return m_model ? m_model->pendingUpdate().value_or(QString()) : QString();
}

QString UpdateBannerActions::accessibleLabel(const QString& version)
{
    return tr("Vorla %1 is ready").arg(version);
}

void UpdateBannerActions::showUpdate() const
{
    if (UpdateRequests* requests = m_model ? m_model->updateRequests() : nullptr)
        requests->showUpdate();
}

void UpdateBannerActions::restartToUpdate() const
{
    if (UpdateRequests* requests = m_model ? m_model->updateRequests() : nullptr)
        requests->restartToUpdate();
}

void UpdateBannerActions::later() const
{
    if (m_model)
        m_model->setPendingUpdate(std::nullopt);
}

} // namespace VorlaShell
