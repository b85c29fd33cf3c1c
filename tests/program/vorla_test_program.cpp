// The program as it ships, against a service of the tests' choosing: the fake service of
// tests/support instead of the one this build names. Test-only.
//
//   vorla-test-program --endpoint ORIGIN [--microphone ID] [--recordings DIR]
//                      [--onboarding-seen] [--signed-in]
//
// --onboarding-seen marks the tour as seen and --signed-in puts a session cookie in the
// keyring before launching, as a member who signed in before would have. Commands on
// standard input, one a line:
//   cycle N   opens the chat and tucks it away N times, each step drawn, then prints
//             "cycled N in MS ms".
//   menu TITLE
//             chooses the status menu's item TITLE ("Open full app"), as a click in the
//             tray's menu does, where the desktop has no tray to click.
//   open      opens the chat and prints "shown chat" once the panel has drawn it.
//   tuck      tucks the chat away and prints "shown resting" once the panel has drawn it.
// Prints "chat loaded" once the chat's page has loaded.

#include "app/AppDelegate.h"
#include "app/Program.h"
#include "chatview/WebChatState.h"
#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "vault/KeychainItem.h"
#include "vault/SessionVault.h"

#include "FakeService.h"
#include "SessionCookie.h"

#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "config/Settings.h"
#include "time/Clock.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QNetworkCookie>
#include <QPointer>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;

namespace {

int usage()
{
    std::fputs("usage: vorla-test-program --endpoint ORIGIN [--microphone ID] [--recordings DIR] "
               "[--onboarding-seen] [--signed-in]\n",
               stderr);
    return 2;
}

// A session cookie in the keyring, read back before the program starts.
bool signIn()
{
    VorlaCore::CookieStorage signedIn;
    QNetworkCookie session = VorlaTest::sessionCookie(VorlaCore::StagingAPI::origin().host());
    session.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    signedIn.setCookies({session});
    SessionVault::save(&signedIn);
    detail::KeychainItem item(SessionVault::serviceName(), SessionVault::account);
    const QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (item.read(VorlaCore::Clock::system(), 2s))
            return true;
        QThread::msleep(50);
    }
    std::fputs("the session cookie did not reach the keyring\n", stderr);
    return false;
}

// Opens the chat and tucks it away, each step once the panel has drawn it.
class Cycles final : public QObject {
public:
    explicit Cycles(AppDelegate& delegate) : m_delegate(delegate)
    {
        QQuickWindow* panel = m_delegate.controller()->panel();
        connect(panel, &QQuickWindow::frameSwapped, this, &Cycles::step, Qt::QueuedConnection);
        connect(&m_delegate.model(), &NotchModel::presentationChanged, this, &Cycles::step,
                Qt::QueuedConnection);
    }

    void start(int count)
    {
        if (m_left > 0)
            return;
        m_count = m_left = count;
        m_elapsed.start();
        m_opened = false;
        m_delegate.model().openChat();
    }

private:
    void step()
    {
        if (m_left <= 0)
            return;
        NotchModel& model = m_delegate.model();
        const Presentation shown = model.presentation();
        if (!m_opened) {
            // Open and drawn: tuck away.
            if (shown != Presentation::Chat || !drawnSince(model))
                return;
            m_opened = true;
            model.closeChat();
            return;
        }
        if (shown != Presentation::Resting || !drawnSince(model))
            return;
        m_opened = false;
        if (--m_left == 0) {
            std::printf("cycled %d in %lld ms\n", m_count, m_elapsed.elapsed());
            std::fflush(stdout);
            return;
        }
        model.openChat();
    }

    // A frame after the latest presentation: the presentation's change comes first, the frame
    // that draws it after.
    bool drawnSince(const NotchModel& model)
    {
        if (model.presentation() != m_seen) {
            m_seen = model.presentation();
            return false;
        }
        return true;
    }

    AppDelegate& m_delegate;
    QElapsedTimer m_elapsed;
    Presentation m_seen = Presentation::Resting;
    int m_count = 0;
    int m_left = 0;
    bool m_opened = false;
};

// Opens or tucks away the chat once and tells when the panel has drawn it.
class Shows final : public QObject {
public:
    explicit Shows(AppDelegate& delegate) : m_delegate(delegate)
    {
        QQuickWindow* panel = m_delegate.controller()->panel();
        connect(panel, &QQuickWindow::frameSwapped, this, &Shows::check, Qt::QueuedConnection);
    }

    void show(Presentation presentation)
    {
        NotchModel& model = m_delegate.model();
        m_wanted = presentation;
        m_frames = 0;
        if (presentation == Presentation::Chat)
            model.openChat();
        else
            model.closeChat();
        // Asked for what shows already: no frame may come.
        if (model.presentation() == presentation)
            report();
        else
            m_delegate.controller()->panel()->update();
    }

private:
    void check()
    {
        if (!m_wanted || m_delegate.model().presentation() != *m_wanted)
            return;
        // The frame that swapped first may have been drawn before the change: wait for one
        // more.
        if (++m_frames < 2)
            return;
        report();
    }

    void report()
    {
        std::printf("shown %s\n", *m_wanted == Presentation::Chat ? "chat" : "resting");
        std::fflush(stdout);
        m_wanted.reset();
    }

    AppDelegate& m_delegate;
    std::optional<Presentation> m_wanted;
    int m_frames = 0;
};

// The commands on standard input.
class Commands final : public QObject {
public:
    explicit Commands(AppDelegate& delegate)
        : m_delegate(delegate), m_cycles(delegate), m_shows(delegate),
          m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Commands::read);
    }

private:
    void read()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // Closed: nothing more will come.
            m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(buffer, got);
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            bool number = false;
            const int count = words.size() == 2 ? words[1].toInt(&number) : 0;
            if (words.value(0) == "cycle" && number && count > 0)
                m_cycles.start(count);
            else if (words.value(0) == "menu" && words.size() > 1)
                choose(QString::fromUtf8(line.mid(5)));
            else if (line == "open")
                m_shows.show(Presentation::Chat);
            else if (line == "tuck")
                m_shows.show(Presentation::Resting);
            else if (!line.isEmpty())
                std::fprintf(stderr, "unknown command: %s\n", line.constData());
        }
    }

    void choose(const QString& title)
    {
        for (QAction* action : m_delegate.statusMenu()->actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        std::fprintf(stderr, "no menu item %s\n", qPrintable(title));
    }

    AppDelegate& m_delegate;
    Cycles m_cycles;
    Shows m_shows;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

// Prints "chat loaded" once the chat's page has loaded, for scripts that wait for it.
void reportChatLoaded(NotchModel& model)
{
    WebChatState* state = model.webChat().viewState();
    if (!state)
        return;
    auto reported = std::make_shared<bool>(false);
    const auto check = [state, reported] {
        if (*reported || !state->webView() || state->loading() || !state->errorText().isEmpty())
            return;
        *reported = true;
        std::printf("chat loaded\n");
        std::fflush(stdout);
    };
    QObject::connect(state, &WebChatState::loadingChanged, state, check);
    QObject::connect(state, &WebChatState::webViewChanged, state, check);
    check();
}

} // namespace

int main(int argc, char* argv[])
{
    ProgramOptions options;
    bool onboardingSeen = false;
    bool signedIn = false;
    for (int i = 1; i < argc; ++i) {
        const auto is = [&](const char* name) { return std::strcmp(argv[i], name) == 0; };
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= argc)
                return std::nullopt;
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (is("--endpoint")) {
            // A fake service listens on a port of its own, which the service's origin rule
            // refuses.
            const QUrl origin(value().value_or(QString()), QUrl::StrictMode);
            if (!origin.isValid() || origin.host().isEmpty() || !origin.path().isEmpty() ||
                (origin.scheme() != u"https" && origin.scheme() != u"http"))
                return usage();
            options.endpoint.emplace(origin.scheme(), origin.host(), origin.port());
        } else if (is("--microphone")) {
            const std::optional<QString> id = value();
            if (!id)
                return usage();
            options.microphone = id->toUtf8();
        } else if (is("--recordings")) {
            const std::optional<QString> folder = value();
            if (!folder)
                return usage();
            options.recordings = *folder;
        } else if (is("--onboarding-seen")) {
            onboardingSeen = true;
        } else if (is("--signed-in")) {
            signedIn = true;
        } else {
            return usage();
        }
    }
    if (!options.endpoint)
        return usage();

    options.prepare = [&] {
        // The fake service's certificate, as the tests trust it.
        VorlaTest::FakeService::trustTestCertificate();
        if (onboardingSeen)
            VorlaCore::Settings().setBoolean(VorlaShell::onboardingSeenKey, true);
        return !signedIn || signIn();
    };
    std::unique_ptr<Commands> commands;
    options.launched = [&](AppDelegate& delegate) {
        commands = std::make_unique<Commands>(delegate);
        reportChatLoaded(delegate.model());
        // Gone before the delegate and the application object.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { commands.reset(); });
    };
    return runProgram(argc, argv, options);
}
