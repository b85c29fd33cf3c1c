#include "updates/UpdateFrameworkChoice.h"

#include "updates/FeedUpdateFramework.h"
#include "updates/OffUpdateFramework.h"
#include "updates/UpdateSignature.h"

#include "config/Info.h"

#include <QStandardPaths>

namespace VorlaShell {

FeedEnvironment FeedEnvironment::system()
{
    return FeedEnvironment{
        .bus = QDBusConnection::systemBus(),
        .cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                       QStringLiteral("/updates"),
        .program = Installation::installedProgram(),
        .architecture = Installation::architecture(),
        .relaunch = &FeedUpdateFramework::relaunchAfterExit,
        .dpkgAdminDir = {},
    };
}

UpdateFrameworkFactory chooseUpdateFramework(const QJsonObject& info, InstallKind install,
                                             VorlaCore::Clock& clock, FeedEnvironment environment)
{
    const QJsonValue feed = info.value(u"VorlaUpdateFeedURL");
    if (!feed.isString())
        return OffUpdateFramework::factory();
    // A build folder's program is not what the package replaces.
    if (install != InstallKind::DebianPackage)
        return OffUpdateFramework::factory(OffUpdateFramework::buildFolderReason);

    FeedUpdateFramework::Configuration configuration{
        .feed = QUrl(feed.toString(), QUrl::StrictMode),
        // A key that does not decode stays empty, and start() says so.
        .publicKey = UpdateSignature::publicKeyFromBase64(
                         VorlaCore::Info::string(info, u"VorlaUpdatePublicKey", QString()))
                         .value_or(QByteArray()),
        .displayVersion = VorlaCore::Info::string(info, u"CFBundleShortVersionString", QString()),
        .buildVersion = VorlaCore::Info::string(info, u"CFBundleVersion", QString()),
        .architecture = environment.architecture,
        .cacheFolder = environment.cacheFolder,
        .program = environment.program,
        .dpkgAdminDir = environment.dpkgAdminDir,
    };
    return [configuration = std::move(configuration), environment = std::move(environment),
            &clock](UpdateUserDriver& driver) -> std::unique_ptr<UpdateFramework> {
        return std::make_unique<FeedUpdateFramework>(
            configuration, FeedUpdateFramework::Environment{.driver = driver,
                                                            .clock = clock,
                                                            .bus = environment.bus,
                                                            .relaunch = environment.relaunch});
    };
}

} // namespace VorlaShell
