#pragma once

#include <QJsonObject>
#include <QString>

namespace VorlaCore {

// Names of this build, from the information keys.
struct VorlaAppIdentity {
    // "CFBundleDisplayName" when it is a string (an empty one too), else "Vorla AI"; computed
    // once, on first use.
    static const QString& displayName();
    static QString displayName(const QJsonObject& info);

    // "VorlaEnvironment" when it is a string, an empty one too, else "staging"; computed once.
    // Builds of different environments keep their keychain items apart by it.
    static const QString& environment();
    static QString environment(const QJsonObject& info);
};

} // namespace VorlaCore
