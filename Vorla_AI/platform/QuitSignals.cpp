#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcQuitSignals, "ai.vorla.desktop.quit")

// The self-pipe: the handler writes the signal's number, the notifier reads it on the main
// thread.
int pipeEnds[2] = {-1, -1};
// Set by the first signal, and by any quit: from then on a signal ends the process.
volatile std::sig_atomic_t quitting = 0;

extern "C" void onQuitSignal(int signal)
{
    if (quitting) {
        // Blocked while this handler runs, so it arrives once the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    quitting = 1;
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that quits.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    Q_ASSERT(pipeEnds[0] < 0);
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuitSignals) << "No pipe for the quit signals:" << std::strerror(errno);
        return;
    }
    quitting = 0;
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    // A quit from the menu is quitting too.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { quitting = 1; });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &action, &m_previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &m_previous[i], nullptr);
    m_notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readSignals()
{
    unsigned char byte = 0;
    bool any = false;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        if (!any)
            qCInfo(lcQuitSignals) << "Quitting on signal" << int(byte);
        any = true;
    }
    if (!any)
        return;
    m_received = true;
    emit received(byte);
    QCoreApplication::quit();
}

void QuitSignals::quitWhenTheLoopRuns()
{
    if (m_received)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
}

} // namespace VorlaShell
