#pragma once

#include "DesktopSession.h"
#include "FakeService.h"
#include "webchat/WebEngineSetup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace VorlaTest {

// Prepares QtWebEngine for a desktop test before the application object exists. Chromium
// trusts the fake service's test CA through an NSS database in `home`, which becomes HOME. The
// service's host name reaches 127.0.0.1, and as root Chromium runs only without its sandbox.
inline void prepareWebEngineTest(const QTemporaryDir& home, const QByteArray& serviceHost)
{
    const QString nssdb = home.filePath(QStringLiteral(".pki/nssdb"));
    QDir().mkpath(nssdb);
    const QString database = QStringLiteral("sql:") + nssdb;
    const QString authority = home.filePath(QStringLiteral("webchat-ca.crt"));
    QFile file(authority);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(FakeService::tlsFixture("webchat-ca.crt")) < 0)
        qFatal("the test CA could not be written");
    file.close();
    const auto certutil = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("certutil"), arguments) == 0;
    };
    if (!certutil({"-N", "-d", database, "--empty-password"}) ||
        !certutil({"-A", "-d", database, "-n", "vorla-test-ca", "-t", "C,,", "-i", authority}))
        qFatal("certutil could not prepare the test NSS database");
    qputenv("HOME", home.path().toLocal8Bit());
    QByteArray flags = "\"--host-resolver-rules=MAP " + serviceHost + " 127.0.0.1\"";
    if (::geteuid() == 0)
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace VorlaTest

// The main() of a desktop test with web pages of the fake service at "chat.vorla.test": outside
// the desktop session it skips; otherwise the web engine is prepared before the application.
#define VORLA_WEB_ENGINE_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        if (!VorlaTest::inDesktopSession())                                                        \
            return VorlaTest::skipOutsideDesktopSession(argv[0]);                                  \
        QTemporaryDir home;                                                                        \
        VorlaTest::prepareWebEngineTest(home, "chat.vorla.test");                                  \
        VorlaShell::initializeWebEngine();                                                         \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
