#include "app/Program.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/SystemDesktop.h"
#include "chatview/ReaderFocus.h"
#include "google/GoogleSignIn.h"
#include "model/Onboarding.h"
#include "notify/ReplyNotifications.h"
#include "platform/AssistiveTechnology.h"
#include "platform/GraphicalSession.h"
#include "platform/Installation.h"
#include "platform/KeyboardChoice.h"
#include "platform/QuitSignals.h"
#include "platform/SceneGraphChoice.h"
#include "platform/SessionType.h"
#include "updates/UpdateFrameworkChoice.h"
#include "vault/KeychainSessionVault.h"
#include "vault/SessionVault.h"
#include "voice/QtAudioInput.h"
#include "voice/RecordingsFolder.h"
#include "voice/VoiceRecorder.h"
#include "webchat/StagingWebChat.h"
#include "webchat/WebEngineSetup.h"
#include "webchat/WebSignIn.h"

#include "config/AppIdentity.h"
#include "config/Info.h"
#include "config/Settings.h"
#include "time/Clock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QQmlEngine>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace VorlaShell {

namespace {

// Chromium refuses to run its sandbox as root; only then does it go without one.
void allowRootWithoutSandbox()
{
    if (::getuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--no-sandbox");
}

// Earlier builds recorded into the system's temporary folder, without a lock: a file there is
// taken only when nothing has written to it for longer than any recording lasts.
constexpr std::chrono::minutes untouchedOldRecording{10};

// Off the main thread, once the program is up: the recordings a killed run left behind.
void removeLeftoverRecordings(const QString& recordings)
{
    QThreadPool::globalInstance()->start([recordings, old = QDir::tempPath()] {
        RecordingsFolder::removeLeftovers(recordings);
        if (!old.isEmpty() && QDir(old) != QDir(recordings))
            RecordingsFolder::removeLeftovers(old, untouchedOldRecording);
    });
}

} // namespace

int runProgram(int argc, char* argv[], const ProgramOptions& options)
{
    if (const std::optional<QString> missing = missingGraphicalSession()) {
        std::fprintf(stderr, "%s\n", qPrintable(*missing));
        return 1;
    }
    // Global keys and window placement need X11; under Wayland the program runs in XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    allowRootWithoutSandbox();
    initializeWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorla-ai"));
    QApplication::setOrganizationDomain(QStringLiteral("vorla.ai"));
    QApplication::setApplicationDisplayName(VorlaCore::VorlaAppIdentity::displayName());
    QApplication::setApplicationVersion(
        VorlaCore::Info::string(u"CFBundleShortVersionString", QString()));
    // The desktop matches the windows to the installed entry, and so to its name and icon.
    QApplication::setDesktopFileName(Installation::desktopEntry);
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The desktop entry's Quit action asks the running program to quit, and never starts one.
    const bool quitRequest = QCoreApplication::arguments().contains(AppDelegate::quitArgument);
    SingleInstance instance;
    if (instance.claim(quitRequest ? SingleInstance::Request::Quit
                                   : SingleInstance::Request::OpenChat) ==
            SingleInstance::Claim::AlreadyRunning ||
        quitRequest)
        return 0;
    instance.setOnQuit([] { QCoreApplication::quit(); });
    if (options.prepare && !options.prepare())
        return 1;
    // Before the chat's first page: the web engine reads it once.
    if (assistiveTechnologyRuns(QDBusConnection::sessionBus())) {
        exposePagesToAssistiveTechnology();
        followPageFocus();
    }

    // A logout or `kill` quits as the menu does, so the teardown runs.
    QuitSignals quitSignals;

    VorlaCore::Clock& clock = VorlaCore::Clock::system();
    VorlaCore::Settings settings;
    // Before the first window and the web engine's first page. The tour plays only at launch.
    SceneGraphChoice::choose(
        QCoreApplication::arguments().contains(AppDelegate::onboardingArgument) ||
        Onboarding::shouldShow(settings));
    const QString recordings =
        options.recordings.isEmpty() ? RecordingsFolder::defaultPath() : options.recordings;
    // One engine for the panel, the chat's web view and the sign-in pages: the views move
    // between them.
    QQmlEngine engine;
    const VorlaCore::Endpoint endpoint = options.endpoint.value_or(VorlaCore::Endpoint::service());

    // Declared before the delegate that uses them, so they outlive it.
    std::optional<KeyboardChoice> keyboard;
    SystemDesktop desktop;
    std::unique_ptr<AppDelegate> delegate;

    const auto launch = [&] {
        NotchModel::Children children{
            .recorder = std::make_unique<VoiceRecorder>(
                clock,
                options.microphone.isEmpty() ? AudioInputFactory()
                                             : QtAudioInput::factory(clock, options.microphone),
                recordings),
            .notifications = std::make_unique<ReplyNotifications>(),
            .webChat = std::make_unique<StagingWebChat>(
                engine, clock,
                [](const VorlaCore::CookieStorage* storage) { SessionVault::save(storage); }),
            .webSignIn = std::make_unique<WebSignIn>(engine, clock, endpoint),
            .vault = std::make_unique<KeychainSessionVault>(),
            .google = std::make_unique<GoogleSignIn>(),
        };
        delegate = std::make_unique<AppDelegate>(
            NotchModel::Environment{.endpoint = endpoint,
                                    .clock = clock,
                                    .settings = settings,
                                    .info = VorlaCore::Info::dictionary()},
            std::move(children), desktop.with(keyboard->backend()));
        delegate->setQmlEngine(&engine);
        // The feed when this build names one and runs installed; otherwise off, with the reason
        // logged.
        delegate->setUpdateFramework(
            chooseUpdateFramework(VorlaCore::Info::dictionary(), Installation::current(), clock));
        QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(),
                         [d = delegate.get()] { d->applicationWillTerminate(); });
        delegate->applicationDidFinishLaunching(QCoreApplication::arguments());
        // A second launch while this one started is answered now.
        instance.setOnOpenChat([&delegate] {
            if (delegate)
                delegate->applicationShouldHandleReopen();
        });
        if (options.launched)
            options.launched(*delegate);
    };

    // The hot keys depend on the kind of session, which logind knows. The shell shows at once;
    // the portal binds the open key whenever it answers.
    LogindSession::readType(QDBusConnection::systemBus(), [&](SessionType session) {
        keyboard.emplace(session, clock, QDBusConnection::sessionBus());
        launch();
        keyboard->start();
        removeLeftoverRecordings(recordings);
    });
    quitSignals.quitWhenTheLoopRuns();
    const int status = QApplication::exec();
    delegate.reset();
    return status;
}

} // namespace VorlaShell
