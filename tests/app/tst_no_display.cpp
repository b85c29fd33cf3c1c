#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An X display number that no server on this machine listens on.
QString absentDisplay()
{
    int number = 4321;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

} // namespace

// The program and scripts/run.sh started where no graphical session can be reached: both end
// at once with status 1 and one line that says what is missing, before anything else runs.
class TestNoDisplay : public QObject {
    Q_OBJECT
private slots:
    void exitsAtOnceWithOneLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("xdpyinfo");
        QTest::addColumn<QString>("reason");

        const QString none;
        const QString absent = absentDisplay();
        const QString wayland = QStringLiteral("wayland-0");
        const QString neither = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        const QString noXWayland = QStringLiteral("this Wayland session has no XWayland");
        const QString unreachable = QStringLiteral("the X display \"%1\" cannot be opened");
        // The script's rows run with a PATH that holds at most xdpyinfo: should its check let
        // them through, it fails on its next command instead of installing and building.
        for (const QString& program : {QStringLiteral("program"), QStringLiteral("script")}) {
            const QByteArray p = program.toUtf8();
            QTest::addRow("%s, no display", p.constData())
                << program << none << none << false << neither;
            QTest::addRow("%s, empty display", p.constData())
                << program << QStringLiteral("") << QStringLiteral("") << false << neither;
            QTest::addRow("%s, Wayland without XWayland", p.constData())
                << program << none << wayland << false << noXWayland;
            QTest::addRow("%s, display without a server", p.constData())
                << program << absent << none << false << unreachable.arg(absent);
            QTest::addRow("%s, display without a server under Wayland", p.constData())
                << program << absent << wayland << false << unreachable.arg(absent);
            QTest::addRow("%s, not a display name", p.constData())
                << program << QStringLiteral("nonsense") << none << false
                << unreachable.arg(QStringLiteral("nonsense"));
        }
        QTest::newRow("script asking xdpyinfo, display without a server")
            << QStringLiteral("script") << absent << none << true << unreachable.arg(absent);
    }

    void exitsAtOnceWithOneLine()
    {
        QFETCH(QString, program);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, xdpyinfo);
        QFETCH(QString, reason);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!display.isNull())
            environment.insert(QStringLiteral("DISPLAY"), display);
        if (!wayland.isNull())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);

        QProcess process;
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (program == u"program") {
#ifndef VORLA_PROGRAM
            QSKIP("built without the program");
#else
            process.setProgram(QStringLiteral(VORLA_PROGRAM));
#endif
        } else {
            if (xdpyinfo) {
                const QString found = QStandardPaths::findExecutable(QStringLiteral("xdpyinfo"));
                if (found.isEmpty())
                    QSKIP("xdpyinfo is not installed");
                QVERIFY(QFile::link(found, bin.filePath(QStringLiteral("xdpyinfo"))));
            }
            environment.insert(QStringLiteral("PATH"), bin.path());
            process.setProgram(QStringLiteral("/bin/bash"));
            process.setArguments({QStringLiteral(VORLA_RUN_SCRIPT)});
        }
        process.setProcessEnvironment(environment);

        QElapsedTimer elapsed;
        elapsed.start();
        process.start();
        QVERIFY(process.waitForFinished(10000));
        const qint64 ms = elapsed.elapsed();
        qInfo("%s ended after %lld ms", qPrintable(program), ms);

        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 1,
                 qPrintable(QStringLiteral("status %1: %2").arg(process.exitCode()).arg(error)));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QCOMPARE(error.count(u'\n'), 1);
        QVERIFY(error.endsWith(u'\n'));
        QVERIFY2(error.contains(u"needs a graphical desktop session (X11, or Wayland with "
                                u"XWayland)"),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Well under a second when idle; the bound leaves room for a machine that runs other
        // tests at the same time, and still catches a wait for a display that never comes.
        QVERIFY2(ms < 5000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    }
};

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_no_display.moc"
