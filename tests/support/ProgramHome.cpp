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

QRect programPanel(const QString& display)
{
    QProcess info;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    info.setProcessEnvironment(environment);
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(5000))
        return {};
    // 0x400031 "Vorla AI": ("vorla-test-program" "vorla-ai")  720x560+0+0  +396+0: the size,
    // the place in the parent, the place on the screen.
    static const QRegularExpression line(QStringLiteral(
        R"re("Vorla AI": \("vorla-test-program"[^)]*\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+))re"));
    QRect largest;
    for (const auto& match :
         line.globalMatch(QString::fromLocal8Bit(info.readAllStandardOutput()))) {
        const QRect frame(match.captured(3).toInt(), match.captured(4).toInt(),
                          match.captured(1).toInt(), match.captured(2).toInt());
        if (frame.width() * frame.height() > largest.width() * largest.height())
            largest = frame;
    }
    return largest;
}

} // namespace VorlaTest
