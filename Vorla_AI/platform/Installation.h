#pragma once

#include <QString>

namespace VorlaShell {

// How the running program came to be here: from the Debian package, which put it at its
// installed path, or from a build folder (including a package build run before installing).
enum class InstallKind { BuildFolder, DebianPackage };

struct Installation {
    // The name of the program's icon in the icon theme and of its desktop entry.
    static inline const QString iconName = QStringLiteral("vorla-ai");
    static inline const QString desktopEntry = QStringLiteral("vorla-ai");

    // The running program's kind, decided once the application object exists.
    static InstallKind current();
    // A package build whose program runs from the path the package installs it to.
    static InstallKind kindOf(bool packageBuild, const QString& runningProgram,
                              const QString& installedProgram);

    // Where the package installs the program ("/usr/bin/vorla-ai").
    static QString installedProgram();
    // The Debian architecture this build was made for ("amd64"); empty when unknown.
    static QString architecture();
    // Whether this build was configured for the Debian package.
    static bool packageBuild();
};

} // namespace VorlaShell
