#pragma once

#include "updates/UpdateFramework.h"

namespace VorlaShell {

// The framework of a build that does not update itself: it never starts and never checks, so
// the menu items stay disabled. The reason is fixed when the build is configured.
class OffUpdateFramework final : public UpdateFramework {
public:
    static inline const QString debianPackageReason =
        QStringLiteral("installed from a Debian package; the package manager updates it");
    static inline const QString noFeedReason = QStringLiteral("this build has no update feed");
    static inline const QString buildFolderReason =
        QStringLiteral("run from a build folder, not from the installed package");

    explicit OffUpdateFramework(QString reason = configuredReason());

    // The reason of this build.
    static QString configuredReason();
    // A factory for AppUpdates.
    static UpdateFrameworkFactory factory(QString reason = configuredReason());

    std::expected<void, UpdateError> start() override;
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }

private:
    QString m_reason;
};

} // namespace VorlaShell
