#pragma once

#include "updates/UpdatePhase.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace VorlaShell {

// What the update window says and the colours it draws with, as functions of the update's
// state and the build's information keys.
namespace UpdateWindowContent {

struct Texts {
    QString title;
    QString message;
    // Absent: the button is not shown.
    std::optional<QString> primary;
    std::optional<QString> secondary;

    bool operator==(const Texts&) const = default;
};

// The texts of `phase` for an update to `version` (as updateVersionText gives it);
// `currentVersion` names the running build.
Texts texts(const UpdatePhase& phase, const QString& version, bool critical,
            const QString& currentVersion);
// "Almost there" while preparing, else the whole percent of `progress`: 0.999 reads "99%".
QString progressLabel(UpdatePhase::Case phase, double progress);
// The running build as "2.2.0 (220)"; a missing or mistyped key reads as empty.
QString currentVersionText(const QJsonObject& info);
// The update's display version, with its build as "2.2.0 (221)" when the display version is
// the running build's: a new build of the same version must not read as the same program.
QString updateVersionText(const QString& version, const QString& build, const QJsonObject& info);
QString windowTitle(const QJsonObject& info);

} // namespace UpdateWindowContent

} // namespace VorlaShell
