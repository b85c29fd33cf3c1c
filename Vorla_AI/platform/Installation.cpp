#include "platform/Installation.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace VorlaShell {

bool Installation::packageBuild()
{
#if defined(VORLA_DEBIAN_PACKAGE) && VORLA_DEBIAN_PACKAGE
    return true;
#else
    return false;
#endif
}

QString Installation::installedProgram()
{
    return QStringLiteral(VORLA_INSTALLED_PROGRAM);
}

QString Installation::architecture()
{
    return QStringLiteral(VORLA_DEBIAN_ARCHITECTURE);
}

InstallKind Installation::kindOf(bool packageBuild, const QString& runningProgram,
                                 const QString& installedProgram)
{
    if (!packageBuild || runningProgram.isEmpty() || installedProgram.isEmpty())
        return InstallKind::BuildFolder;
    // Compared as real paths: a link to the installed program is the installed program.
    const QString running = QFileInfo(runningProgram).canonicalFilePath();
    const QString installed = QFileInfo(installedProgram).canonicalFilePath();
    return !running.isEmpty() && running == installed ? InstallKind::DebianPackage
                                                      : InstallKind::BuildFolder;
}

InstallKind Installation::current()
{
    // The program's path is known once the application object exists; an answer given before
    // is not kept.
    if (!QCoreApplication::instance())
        return InstallKind::BuildFolder;
    static const InstallKind kind =
        kindOf(packageBuild(), QCoreApplication::applicationFilePath(), installedProgram());
    return kind;
}

} // namespace VorlaShell
