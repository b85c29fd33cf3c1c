#include "DebianTestPackage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace VorlaTest {

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QByteArray DebianTestPackage::build() const
{
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    if (!work.isValid() || !QDir().mkpath(root + QStringLiteral("/DEBIAN")) ||
        !QDir().mkpath(root + QStringLiteral("/usr/share/vorla-ai"))) {
        qWarning() << "DebianTestPackage: no folder to build in";
        return {};
    }
    const QString control = QStringLiteral("Package: %1\nVersion: %2\nArchitecture: %3\n"
                                           "Maintainer: Vorla AI <support@vorla.ai>\n"
                                           "Description: a package built by a test\n")
                                .arg(package, version, architecture);
    QByteArray bytes(payload, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    if (!write(root + QStringLiteral("/DEBIAN/control"), control.toUtf8()) ||
        !write(root + QStringLiteral("/usr/share/vorla-ai/payload"), bytes)) {
        qWarning() << "DebianTestPackage: the tree could not be written";
        return {};
    }
    const QString output = work.filePath(QStringLiteral("package.deb"));
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"),
               {QStringLiteral("--root-owner-group"), QStringLiteral("-Znone"),
                QStringLiteral("--build"), root, output});
    if (!dpkg.waitForFinished(30000) || dpkg.exitStatus() != QProcess::NormalExit ||
        dpkg.exitCode() != 0) {
        qWarning().noquote() << "DebianTestPackage: dpkg-deb failed:"
                             << dpkg.readAllStandardError();
        return {};
    }
    QFile built(output);
    return built.open(QIODevice::ReadOnly) ? built.readAll() : QByteArray();
}

} // namespace VorlaTest
