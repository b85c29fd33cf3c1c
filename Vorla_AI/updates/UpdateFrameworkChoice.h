#pragma once

#include "platform/Installation.h"
#include "updates/UpdateFramework.h"

#include "time/Clock.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace VorlaShell {

// What the feed framework takes from the system it runs on.
struct FeedEnvironment {
    QDBusConnection bus;
    QString cacheFolder;
    QString program;
    QString architecture;
    std::function<void(const QString& program)> relaunch;
    // dpkg's database; empty: the system's.
    QString dpkgAdminDir;

    // The system bus, "updates" in the program's cache folder, the installed program, this
    // build's architecture, a relaunch that quits this program, and dpkg's own database.
    static FeedEnvironment system();
};

// The update framework of this build: the feed framework when the information keys name a feed
// ("VorlaUpdateFeedURL", signed with "VorlaUpdatePublicKey") and the program runs from the
// installed package; otherwise the "off" framework, whose reason start() gives.
UpdateFrameworkFactory
chooseUpdateFramework(const QJsonObject& info, InstallKind install, VorlaCore::Clock& clock,
                      FeedEnvironment environment = FeedEnvironment::system());

} // namespace VorlaShell
