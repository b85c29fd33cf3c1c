#include "vault/VaultDraft.h"

namespace VorlaCore {

std::optional<QString> validateVaultLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Name this entry.");
    if (trimmed.size() > maxVaultLabelLength)
        return QStringLiteral("Use 128 characters or fewer.");
    return std::nullopt;
}

QMap<VaultField, QString> validateVaultValues(const VaultRequest& request,
                                              const QMap<VaultField, QString>& values)
{
    QMap<VaultField, QString> errors;
    for (const VaultField field : fields(request.kind)) {
        const QString value = values.value(field);
        if (request.requiresField(field) && value.isEmpty())
            errors.insert(field, QStringLiteral("Enter ") + label(field).toLower() + u'.');
        else if (value.size() > maxVaultValueLength)
            errors.insert(field, QStringLiteral("Use 2,048 characters or fewer."));
    }
    return errors;
}

void VaultDraft::reset()
{
    label.clear();
    values.clear();
}

} // namespace VorlaCore
