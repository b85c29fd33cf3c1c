#pragma once

#include "vault/VaultWire.h"

#include <QMap>
#include <QString>

#include <optional>

namespace VorlaCore {

// The longest label and value a vault entry takes, in UTF-16 code units.
inline constexpr qsizetype maxVaultLabelLength = 128;
inline constexpr qsizetype maxVaultValueLength = 2048;

// None, or the sentence that says what is wrong with an entry's label.
std::optional<QString> validateVaultLabel(const QString& label);

// For each field of the request's kind whose value is missing or too long, the sentence
// that says so; empty when the values are acceptable. Values are judged as typed, untrimmed.
QMap<VaultField, QString> validateVaultValues(const VaultRequest& request,
                                              const QMap<VaultField, QString>& values);

// The member's entry as typed. It holds secrets: it is never logged or stored, and the
// presenter resets it once the request is answered or its view closes.
struct VaultDraft {
    QString label;
    QMap<VaultField, QString> values;

    VaultDraft() = default;
    explicit VaultDraft(QString name) : label(std::move(name)) {}

    void reset();
    std::optional<QString> labelError() const { return validateVaultLabel(label); }
    QMap<VaultField, QString> valueErrors(const VaultRequest& request) const
    {
        return validateVaultValues(request, values);
    }
};

} // namespace VorlaCore
