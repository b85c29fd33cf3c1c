#include "updates/UpdatePackage.h"

#include "updates/DebianVersion.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

namespace VorlaShell::UpdatePackage {

std::expected<Fields, QString> readFields(const QString& file, std::chrono::milliseconds timeout,
                                          const QString& program)
{
    QProcess dpkg;
    // A known environment: no locale to translate the field names, nothing of the member's.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    dpkg.setProcessEnvironment(environment);
    dpkg.setStandardInputFile(QProcess::nullDevice());
    dpkg.start(program, {QStringLiteral("--field"), file, QStringLiteral("Package"),
                         QStringLiteral("Architecture"), QStringLiteral("Version")});
    if (!dpkg.waitForStarted(int(timeout.count())))
        return std::unexpected(QStringLiteral("dpkg-deb did not start: ") + dpkg.errorString());
    if (!dpkg.waitForFinished(int(timeout.count()))) {
        dpkg.kill();
        dpkg.waitForFinished();
        return std::unexpected(QStringLiteral("dpkg-deb did not finish"));
    }
    if (dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return std::unexpected(QStringLiteral("dpkg-deb cannot read the package: ") +
                               QString::fromUtf8(dpkg.readAllStandardError()).trimmed());

    // One "Name: value" line for each field asked for; a field the package lacks is left out.
    std::optional<QString> package;
    std::optional<QString> architecture;
    std::optional<QString> version;
    const QString output = QString::fromUtf8(dpkg.readAllStandardOutput());
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            return std::unexpected(QStringLiteral("dpkg-deb printed an unexpected line"));
        const QStringView name = QStringView(line).first(colon);
        std::optional<QString>* field = name == u"Package"        ? &package
                                        : name == u"Architecture" ? &architecture
                                        : name == u"Version"      ? &version
                                                                  : nullptr;
        if (!field || field->has_value())
            return std::unexpected(QStringLiteral("dpkg-deb printed an unexpected line"));
        *field = line.sliced(colon + 2);
    }
    if (!package || !architecture || !version)
        return std::unexpected(QStringLiteral("the package lacks a Package, Architecture or "
                                              "Version field"));
    return Fields{*package, *architecture, *version};
}

std::expected<void, QString> check(const Fields& fields, const Expected& expected)
{
    if (fields.package != packageName)
        return std::unexpected(
            QStringLiteral("the package is %1, not %2").arg(fields.package.left(64), packageName));
    if (fields.architecture != expected.architecture)
        return std::unexpected(QStringLiteral("the package is for %1, not %2")
                                   .arg(fields.architecture.left(64), expected.architecture));
    if (fields.version != expected.version)
        return std::unexpected(QStringLiteral("the package is version %1, the feed says %2")
                                   .arg(fields.version.left(64), expected.version));
    const auto version = DebianVersion::parse(fields.version);
    const auto running = DebianVersion::parse(expected.runningVersion);
    if (!version || !running)
        return std::unexpected(QStringLiteral("the package's or this build's version is not a "
                                              "Debian version"));
    if (DebianVersion::compare(*version, *running) <= 0)
        return std::unexpected(QStringLiteral("the package's version %1 is not newer than %2")
                                   .arg(fields.version, expected.runningVersion));
    return {};
}

} // namespace VorlaShell::UpdatePackage
