#include "app/TrayIcon.h"
#include "brand/AppIcon.h"
#include "platform/Installation.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace VorlaShell;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT

private slots:
    void kindComesFromTheBuildAndThePath_data()
    {
        QTest::addColumn<bool>("packageBuild");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("installed");
        QTest::newRow("package build at its installed path") << true << u"installed"_qs << true;
        QTest::newRow("through a link to the installed path") << true << u"link"_qs << true;
        QTest::newRow("package build in its build folder") << true << u"build"_qs << false;
        QTest::newRow("other build at the installed path") << false << u"installed"_qs << false;
        QTest::newRow("installed path missing") << true << u"missing"_qs << false;
    }
    void kindComesFromTheBuildAndThePath()
    {
        QFETCH(bool, packageBuild);
        QFETCH(QString, running);
        QFETCH(bool, installed);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(u"usr/bin/vorla-ai"_qs);
        const QString build = root.filePath(u"build-release/Vorla_AI/vorla-ai"_qs);
        QVERIFY(writeFile(program, "installed"));
        QVERIFY(writeFile(build, "built"));
        QVERIFY(QFile::link(program, root.filePath(u"link"_qs)));
        const QString path = running == u"installed" ? program
                             : running == u"link"    ? root.filePath(u"link"_qs)
                             : running == u"build"   ? build
                                                     : root.filePath(u"usr/bin/gone"_qs);
        const QString installedProgram =
            running == u"missing" ? root.filePath(u"usr/bin/gone"_qs) : program;
        QCOMPARE(Installation::kindOf(packageBuild, path, installedProgram),
                 installed ? InstallKind::DebianPackage : InstallKind::BuildFolder);
    }

    void thisTestIsNotTheInstalledProgram()
    {
        QCOMPARE(Installation::current(), InstallKind::BuildFolder);
        QCOMPARE(Installation::installedProgram(), u"/usr/bin/vorla-ai"_qs);
        QVERIFY(!Installation::architecture().isEmpty());
    }

    void scalableIconDrawsLikeThePixels()
    {
        // The SVG is read back with Qt's SVG image plugin and compared with the drawn image.
        QBuffer svg;
        svg.setData(AppIcon::svg());
        QImageReader reader(&svg, "svg");
        reader.setScaledSize(QSize(128, 128));
        const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
        const QImage drawn = AppIcon::image(128).convertToFormat(QImage::Format_ARGB32);
        double difference = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                const QRgb a = read.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        }
        // Edges may differ by their antialiasing; a wrong shape or colour differs everywhere.
        QVERIFY2(difference / (128 * 128 * 4) < 0.5, qPrintable(QString::number(difference)));
        // The loops are the brand's two colours on the tile.
        QCOMPARE(drawn.pixelColor(64, 64).alpha(), 255);
        QCOMPARE(drawn.pixelColor(1, 1).alpha(), 0);
    }

    void trayUsesTheInstalledIconByName()
    {
        const QIcon plain = trayIcon(InstallKind::BuildFolder);
        QVERIFY(plain.name().isEmpty());
        QVERIFY(plain.isMask());
        QVERIFY(!plain.isNull());

        // Installed, but the icon theme has no such icon: the drawn mark.
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(u"hicolor"_qs);
        QVERIFY(writeFile(themes.filePath(u"hicolor/index.theme"_qs),
                          "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                          "[48x48/apps]\nSize=48\nType=Fixed\n"));
        const QIcon fallback = trayIcon(InstallKind::DebianPackage);
        QVERIFY(fallback.name().isEmpty());
        QVERIFY(fallback.isMask());

        QBuffer png;
        QVERIFY(png.open(QIODevice::WriteOnly));
        QVERIFY(AppIcon::image(48).save(&png, "PNG"));
        QVERIFY(writeFile(themes.filePath(u"hicolor/48x48/apps/vorla-ai.png"_qs), png.data()));
        QIcon::setThemeName(u"hicolor"_qs); // reads the theme again
        const QIcon themed = trayIcon(InstallKind::DebianPackage);
        QCOMPARE(themed.name(), Installation::iconName);
        QVERIFY(!themed.isNull());

        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }
};

QTEST_MAIN(TestInstallation)
#include "tst_installation.moc"
