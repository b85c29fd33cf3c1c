#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaShell {

// A Debian package version, "[epoch:]upstream[-revision]", ordered as dpkg orders versions.
struct DebianVersion {
    quint32 epoch = 0;
    QString upstream;
    // Empty when the version has none; it then orders as "0".
    QString revision;

    // The version when `text` is one dpkg accepts, else nothing.
    static std::optional<DebianVersion> parse(QStringView text);

    // Negative, zero or positive as `a` is older than, the same as or newer than `b`.
    static int compare(const DebianVersion& a, const DebianVersion& b);
};

} // namespace VorlaShell
