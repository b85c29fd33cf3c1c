#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace VorlaShell {

// Ends the program on SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C) through the event
// loop's own quit, so the teardown that runs on aboutToQuit runs for them too. A second one
// while quitting ends the process at once, as if nothing handled it.
// One at a time: the handlers are process-wide.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> handled{SIGTERM, SIGINT, SIGHUP};

    // Needs the application object; installs the handlers.
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the earlier handlers back.
    ~QuitSignals() override;

    // Called right before the application's event loop starts. A signal read before it ran
    // (inside a nested loop at start, such as the keyring's) asked a loop that was not running
    // yet to quit, which does nothing: the loop then quits as soon as it runs.
    void quitWhenTheLoopRuns();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    // On the main thread, just before the quit.
    void received(int signal);

private:
    void readSignals();

    std::array<struct sigaction, handled.size()> m_previous{};
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_received = false;
};

} // namespace VorlaShell
