#include "updates/UpdateBannerActions.h"

#include "model/NotchModel.h"

namespace VorlaShell {

UpdateBannerActions::UpdateBannerActions(QObject* parent) : QObject(parent) {}

QObject* UpdateBannerActions::model() const
{
    return m_model;
}

void UpdateBannerActions::setModel(QObject* model)
{
    auto* notchModel = qobject_cast<NotchModel*>(model);
    if (m_model == notchModel)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = notchModel;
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
    if (m_model && m_model->showUpdate())
        m_model->showUpdate()();
}

void UpdateBannerActions::restartToUpdate() const
{
    if (m_model && m_model->restartToUpdate())
        m_model->restartToUpdate()();
}

void UpdateBannerActions::later() const
{
    if (m_model)
        m_model->setPendingUpdate(std::nullopt);
}

} // namespace VorlaShell
