#include "ProgramHome.h"

#include "FakeService.h"

#include "time/Clock.h"
#include "vault/KeychainItem.h"
#include "vault/SessionVault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>

using namespace std::chrono_literals;

namespace VorlaTest {

namespace {

bool certutil(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("certutil"), arguments) == 0;
}

} // namespace

ProgramHome::ProgramHome()
{
    if (!m_dir.isValid())
        return;
    // The web engine reads the certificates it trusts from the home's NSS database.
    const QString database = QStringLiteral("sql:") + m_dir.filePath(QStringLiteral(".pki/nssdb"));
    if (!QDir().mkpath(m_dir.filePath(QStringLiteral(".pki/nssdb"))) ||
        !certutil({QStringLiteral("-N"), QStringLiteral("-d"), database,
                   QStringLiteral("--empty-password")}))
        return;
    const QString authority = m_dir.filePath(QStringLiteral("loopback.crt"));
    QFile file(authority);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(FakeService::tlsFixture("loopback.crt")) <= 0)
        return;
    file.close();
    m_ready = certutil({QStringLiteral("-A"), QStringLiteral("-d"), database, QStringLiteral("-n"),
                        QStringLiteral("vorla-fake-service"), QStringLiteral("-t"),
                        QStringLiteral("CP,,"), QStringLiteral("-i"), authority});
}

QProcessEnvironment ProgramHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    return environment;
}

std::optional<QByteArray> storedSession()
{
    VorlaShell::detail::KeychainItem item(VorlaShell::SessionVault::serviceName(),
                                          VorlaShell::SessionVault::account);
    return item.read(VorlaCore::Clock::system(), 2s);
}

void stopProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

namespace {

// What `program` prints with `arguments` on the X display `display`; empty when it fails.
QString xOutput(const QString& display, const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

QList<ProgramWindow> programWindows(const QString& display)
{
    // 0x400031 "Vorla AI": ("vorla-test-program" "vorla-ai")  720x560+0+0  +396+0: the id, the
    // title, the size, the place in the parent, the place on the screen.
    static const QRegularExpression line(QStringLiteral(
        R"re((0x[0-9a-f]+) "(Vorla AI[^"]*)": \("vorla-test-program"[^)]*\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+))re"));
    QList<ProgramWindow> windows;
    // xwininfo gives up with an X error when a window goes while it walks the tree: walk again.
    QString tree;
    for (int attempt = 0; attempt < 5 && tree.isEmpty(); ++attempt) {
        tree = xOutput(display, QStringLiteral("xwininfo"),
                       {QStringLiteral("-root"), QStringLiteral("-tree")});
    }
    for (const auto& match : line.globalMatch(tree)) {
        windows.append({.id = match.captured(1).toUInt(nullptr, 0),
                        .frame = QRect(match.captured(5).toInt(), match.captured(6).toInt(),
                                       match.captured(3).toInt(), match.captured(4).toInt()),
                        .title = match.captured(2)});
    }
    return windows;
}

std::optional<ProgramWindow> programPanelWindow(const QString& display)
{
    std::optional<ProgramWindow> largest;
    const auto area = [](const QRect& frame) { return qint64(frame.width()) * frame.height(); };
    for (const ProgramWindow& window : programWindows(display)) {
        if (window.title != u"Vorla AI")
            continue;
        if (!largest || area(window.frame) > area(largest->frame))
            largest = window;
    }
    return largest;
}

std::optional<QRect> shownFrame(const QString& display, quint32 id)
{
    const QString info =
        xOutput(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    //   Absolute upper-left X:  396
    //   Absolute upper-left Y:  0
    //   Width: 720
    //   Height: 560
    //   Map State: IsViewable
    const auto value = [&info](const QString& label) {
        static const QRegularExpression number(QStringLiteral(R"(^\s*(-?\d+))"));
        const qsizetype at = info.indexOf(label);
        return at < 0 ? 0 : number.match(info.mid(at + label.size())).captured(1).toInt();
    };
    if (!info.contains(QStringLiteral("Map State: IsViewable")))
        return std::nullopt;
    return QRect(value(QStringLiteral("Absolute upper-left X:")),
                 value(QStringLiteral("Absolute upper-left Y:")), value(QStringLiteral("Width:")),
                 value(QStringLiteral("Height:")));
}

QRect programPanel(const QString& display)
{
    const std::optional<ProgramWindow> panel = programPanelWindow(display);
    return panel ? panel->frame : QRect();
}

} // namespace VorlaTest
