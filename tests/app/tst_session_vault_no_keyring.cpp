#include "TestClock.h"
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "vault/KeychainItem.h"
#include "vault/SessionVault.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace VorlaShell;
using VorlaCore::CookieStorage;
using VorlaShell::detail::KeychainItem;
using VorlaTest::TestClock;

namespace {

constexpr char secretValue[] = "vault-secret-no-keyring";

QStringList& capturedLog()
{
    static QStringList log;
    return log;
}

// The warnings of the vault's log category.
QStringList& vaultWarnings()
{
    static QStringList log;
    return log;
}

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedLog().append(message);
    if (type == QtWarningMsg && QByteArrayView(context.category) == "ai.vorla.desktop.vault")
        vaultWarnings().append(message);
}

qsizetype warningsWith(const QString& text)
{
    return std::count_if(vaultWarnings().cbegin(), vaultWarnings().cend(),
                         [&](const QString& message) { return message.contains(text); });
}

// A Secret Service that takes every call and never answers, like a keyring stuck in a prompt.
class StalledService final : public QDBusVirtualObject {
public:
    std::atomic<int> calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
};

} // namespace

// Runs on a private session bus of its own, so it needs no desktop: first with nobody
// offering the Secret Service, then with a service that never answers.
class TestSessionVaultNoKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, m_home.path().toUtf8());
        // No service directories: nothing can be activated on this bus.
        const QString config = m_home.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=" +
            m_home.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            QSKIP("needs dbus-daemon (scripts/install-deps.sh installs it)");
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        qInstallMessageHandler(captureMessage);
    }

    void noSecretServiceStartsSignedOut()
    {
        CookieStorage signedIn;
        QNetworkCookie session("a_skelvane", secretValue);
        session.setDomain(VorlaCore::StagingAPI::origin().host());
        session.setPath(QStringLiteral("/"));
        session.setSecure(true);
        signedIn.setCookies({session});
        SessionVault::save(&signedIn);

        CookieStorage storage;
        QElapsedTimer timer;
        timer.start();
        SessionVault::restore(&storage);
        QVERIFY(timer.elapsed() < SessionVault::restoreTimeLimit.count());
        QVERIFY(storage.cookies().isEmpty());

        KeychainItem item(SessionVault::serviceName(), SessionVault::account);
        QSignalSpy done(&item, &KeychainItem::writesDone);
        item.write(QByteArray(secretValue));
        QVERIFY(done.wait(5000));
        QVERIFY(!item.read(VorlaCore::Clock::system(), std::chrono::seconds(5)));

        // No copy in clear, and not a word of it in the log.
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secretValue), qPrintable(file.fileName()));
        }
        for (const QString& message : capturedLog())
            QVERIFY2(!message.contains(QLatin1StringView(secretValue)), qPrintable(message));
    }

    // Each kind of failure is logged once, however often it happens, and without the data.
    void failuresAreLoggedOnce()
    {
        vaultWarnings().clear();
        KeychainItem item(SessionVault::serviceName() + QStringLiteral(".once"),
                          SessionVault::account);
        QSignalSpy done(&item, &KeychainItem::writesDone);
        for (int i = 0; i < 3; ++i) {
            item.write(QByteArray(secretValue));
            QVERIFY(done.wait(5000));
        }
        item.write(std::nullopt);
        QVERIFY(done.wait(5000));
        QCOMPARE(warningsWith(QStringLiteral("could not save")), 1);
        QCOMPARE(vaultWarnings().size(), 1);

        for (int i = 0; i < 3; ++i)
            QVERIFY(!item.read(VorlaCore::Clock::system(), std::chrono::seconds(5)));
        QCOMPARE(warningsWith(QStringLiteral("could not be read")), 1);
        QCOMPARE(vaultWarnings().size(), 2);
        for (const QString& message : vaultWarnings())
            QVERIFY2(!message.contains(QLatin1StringView(secretValue)), qPrintable(message));
    }

    // Last: the unanswered call holds the keychain's job queue until D-Bus gives up on it.
    void restoreGivesUpAtItsTimeLimit()
    {
        QDBusConnection owner = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("stalled"));
        QVERIFY(owner.isConnected());
        StalledService service;
        QVERIFY(
            owner.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
        QVERIFY(owner.registerService(QStringLiteral("org.freedesktop.secrets")));

        TestClock clock;
        const auto limit = std::chrono::milliseconds(1500);
        bool waitingBeforeLimit = false;
        bool limitReached = false;
        // Time moves only inside the read's wait: first to just short of the limit, then on.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(service.calls > 0);
            clock.advance(limit - std::chrono::milliseconds(1));
            waitingBeforeLimit = true;
            QTimer::singleShot(0, this, [&] {
                limitReached = true;
                clock.advance(std::chrono::milliseconds(1));
            });
        });
        KeychainItem item(SessionVault::serviceName(), SessionVault::account);
        vaultWarnings().clear();
        QVERIFY(!item.read(clock, limit));
        QCOMPARE(warningsWith(QStringLiteral("did not answer within 1500 ms")), 1);
        QVERIFY(waitingBeforeLimit);
        QVERIFY(limitReached);
        QVERIFY(service.calls > 0);

        owner.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        owner.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
};

QTEST_GUILESS_MAIN(TestSessionVaultNoKeyring)
#include "tst_session_vault_no_keyring.moc"
