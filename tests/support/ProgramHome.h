#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <optional>

class QProcess;

namespace VorlaTest {

// A home of its own for a program a desktop test launches: its settings and caches inside it,
// and its web engine trusting the fake service's certificate. Removed with the object.
class ProgramHome {
public:
    ProgramHome();

    // Whether the home was made and the certificate is trusted there.
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The test's environment with this home's HOME and XDG configuration and cache folders.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

// The session item in the member's keyring, when there is one.
std::optional<QByteArray> storedSession();

// Ends `process`: asked first, killed when it is still running after `graceMs`.
void stopProcess(QProcess& process, int graceMs = 10'000);

// A window of the test program's on an X display: its id and its frame on the screen.
struct ProgramWindow {
    quint32 id = 0;
    QRect frame;
    QString title;
};

// Every window of the test program's on the X display `display` whose name begins with
// "Vorla AI" (the full-app window's is "Vorla AI Chat"), shown or not.
QList<ProgramWindow> programWindows(const QString& display);
// The test program's panel on the X display `display`: its largest window named exactly
// "Vorla AI"; none when it has no window.
std::optional<ProgramWindow> programPanelWindow(const QString& display);
// The frame on the screen of the window `id` on the X display `display` while it is shown
// (mapped, and every window it is in too); none otherwise.
std::optional<QRect> shownFrame(const QString& display, quint32 id);
// The frame on the screen of the test program's panel on the X display `display`; empty when
// it shows none.
QRect programPanel(const QString& display);

} // namespace VorlaTest
