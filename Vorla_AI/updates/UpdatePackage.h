#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <expected>

namespace VorlaShell {

// What a downloaded update package says about itself, and whether that makes it the update
// the feed announced. The signature covers the file only: an old package, genuinely signed,
// could be enclosed in a newer item, and PackageKit would install it over a newer program.
namespace UpdatePackage {

// The program's package name.
inline const QString packageName = QStringLiteral("vorla-ai");
// Debian's own reader of package files, and of its database of installed packages.
inline const QString dpkgDeb = QStringLiteral("/usr/bin/dpkg-deb");
inline const QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");

// The control fields that decide what the package is.
struct Fields {
    QString package;
    QString architecture;
    QString version;

    bool operator==(const Fields&) const = default;
};

// Reads the fields with `dpkg-deb --field`, the path one argument of its own (no shell). Run
// only on a file whose signature has been checked. The error says what went wrong, for the
// log.
std::expected<Fields, QString>
readFields(const QString& file, std::chrono::milliseconds timeout = std::chrono::seconds(10),
           const QString& program = dpkgDeb);

// What the package must be: this program, for this build's architecture, exactly the
// announced version, and newer than the running build by Debian's version order.
struct Expected {
    QString architecture;
    QString version;
    QString runningVersion;
};

// Nothing when `fields` are what is expected, else the reason, for the log.
std::expected<void, QString> check(const Fields& fields, const Expected& expected);

// The program's package as dpkg's database lists it, read with `dpkg-query`: its fields and
// its state ("installed", "half-configured" and so on). `adminDir` is the database's folder;
// empty: dpkg's own (/var/lib/dpkg). The error says what went wrong (the package is not
// listed, dpkg-query failed), for the log.
struct Listed {
    Fields fields;
    QString state;

    bool operator==(const Listed&) const = default;
};
std::expected<Listed, QString>
readInstalled(const QString& adminDir = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(10),
              const QString& program = dpkgQuery);

// Nothing when `listed` is the program installed in exactly `expected`'s version for its
// architecture, else what differs, for the log.
std::expected<void, QString> checkInstalled(const Listed& listed, const Expected& expected);

} // namespace UpdatePackage

} // namespace VorlaShell
