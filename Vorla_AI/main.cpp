#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/StandInChildren.h"
#include "notify/ReplyNotifications.h"
#include "platform/X11KeyboardBackend.h"
#include "qml/QmlTypes.h"
#include "vault/KeychainSessionVault.h"

#include "api/Endpoint.h"
#include "config/AppIdentity.h"
#include "config/Info.h"
#include "config/Settings.h"
#include "time/Clock.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Global keys and window placement need X11; under Wayland the program runs in XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorla-ai"));
    QApplication::setOrganizationDomain(QStringLiteral("vorla.ai"));
    QApplication::setApplicationDisplayName(VorlaCore::VorlaAppIdentity::displayName());
    QApplication::setApplicationVersion(
        VorlaCore::Info::string(u"CFBundleShortVersionString", QString()));
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    VorlaShell::SingleInstance instance;
    if (instance.claim() == VorlaShell::SingleInstance::Claim::AlreadyRunning)
        return 0;

    VorlaShell::registerQmlTypes();
    VorlaCore::Clock& clock = VorlaCore::Clock::system();
    VorlaCore::Settings settings;
    VorlaShell::X11KeyboardBackend keyboard(clock);

    VorlaShell::NotchModel::Children children{
        .recorder = std::make_unique<VorlaShell::StandInVoiceRecorder>(),
        .notifications = std::make_unique<VorlaShell::ReplyNotifications>(),
        .webChat = std::make_unique<VorlaShell::StandInWebChat>(),
        .webSignIn = std::make_unique<VorlaShell::StandInWebSignIn>(),
        .vault = std::make_unique<VorlaShell::KeychainSessionVault>(),
        .google = std::make_unique<VorlaShell::StandInGoogleSignIn>(),
    };
    VorlaShell::AppDelegate delegate(
        VorlaShell::NotchModel::Environment{.endpoint = VorlaCore::Endpoint::service(),
                                            .clock = clock,
                                            .settings = settings,
                                            .info = VorlaCore::Info::dictionary()},
        std::move(children), keyboard);
    instance.onOpenChat = [&delegate] { delegate.applicationShouldHandleReopen(); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunching(QCoreApplication::arguments());
    return QApplication::exec();
}
