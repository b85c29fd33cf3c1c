/*
 * Gets the control fields of a package file or of an installed package from dpkg's tools and
 * compares them with what an update should be. Both readers take the same path: runDpkg runs the
 * tool and returns its text, readLines turns that text into a map, and the fields are picked by
 * their place in a list of names. The two checks start no process and compare values already read.
 * Failures travel up as a sentence in std::unexpected, so a caller can log the first thing that
 * went wrong.
 */
#include "updates/UpdatePackage.h"

#include "updates/DebianVersion.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

namespace VorlaShell::UpdatePackage {

namespace {

// Runs `program`, one of dpkg's tools (`name`), its arguments each one argument (no shell), in
// a known environment: no locale to translate its words, nothing of the member's. Its output,
// or what went wrong; a refusal of the tool's own follows `refusal`.
std::expected<QString, QString> runDpkg(const QString& name, const QString& program,
                                        const QStringList& arguments,
                                        std::chrono::milliseconds timeout, const QString& refusal)
{
    QProcess dpkg;
    // A default-constructed environment is empty, and setting it replaces the inherited one, so
    // the child sees just the two variables inserted here.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    dpkg.setProcessEnvironment(environment);
    // With the null device as input, a tool that tries to read gets end of file at once instead of
    // waiting out the timeout.
    dpkg.setStandardInputFile(QProcess::nullDevice());
    dpkg.start(program, arguments);
    // The timeout applies to the start and to the run separately, so with the default 10 seconds
    // the calling thread can be blocked for close to 20.
    if (!dpkg.waitForStarted(int(timeout.count())))
        return std::unexpected(name + QStringLiteral(" did not start: ") + dpkg.errorString());
    if (!dpkg.waitForFinished(int(timeout.count()))) {
        // The second wait lets the killed process be reaped before the QProcess is destroyed; it
        // has Qt's default limit of 30 seconds.
        dpkg.kill();
        dpkg.waitForFinished();
        return std::unexpected(name + QStringLiteral(" did not finish"));
    }
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return std::unexpected(refusal + QStringLiteral(": ") +
                               QString::fromUtf8(dpkg.readAllStandardError()).trimmed());
    return QString::fromUtf8(dpkg.readAllStandardOutput());
}

// One "Name: value" line for each of `names`, each at most once; a name left out is missing
// from the result.
std::expected<QMap<QString, QString>, QString> readLines(const QString& output,
                                                         const QStringList& names)
{
    QMap<QString, QString> fields;
    // The output ends in a newline; skipping empty parts drops the empty piece after it, which
    // would otherwise be refused as an unexpected line.
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Splits at the first colon followed by a space, so a Debian epoch stays in the value:
        // "Version: 1:2.0" has its separator at 7 and gives "1:2.0". A line with no separator, or
        // one at its very start, gets an empty name and is refused below.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        const QString name = colon > 0 ? line.first(colon) : QString();
        // A repeated name is refused rather than overwritten, so output that covers two packages
        // cannot mix their values.
        if (!names.contains(name) || fields.contains(name))
            return std::unexpected(QStringLiteral("dpkg printed an unexpected line"));
        fields.insert(name, line.sliced(colon + 2));
    }
    return fields;
}

} // namespace

std::expected<Fields, QString> readFields(const QString& file, std::chrono::milliseconds timeout,
                                          const QString& program)
{
    // The order matters: the return below fills Fields by index. The same list is passed to
    // dpkg-deb and to readLines, and because it holds several names dpkg-deb prefixes each value
    // with its name.
    const QStringList names{QStringLiteral("Package"), QStringLiteral("Architecture"),
                            QStringLiteral("Version")};
    const auto output = runDpkg(QStringLiteral("dpkg-deb"), program,
                                QStringList{QStringLiteral("--field"), file} + names, timeout,
                                QStringLiteral("dpkg-deb cannot read the package"));
    if (!output)
        return std::unexpected(output.error());
    const auto fields = readLines(*output, names);
    if (!fields)
        return std::unexpected(fields.error());
    // Unknown and repeated names were refused already, so an equal count means that each name is
    // present.
    if (fields->size() != names.size())
        return std::unexpected(QStringLiteral("the package lacks a Package, Architecture or "
                                              "Version field"));
    return Fields{fields->value(names[0]), fields->value(names[1]), fields->value(names[2])};
}

std::expected<void, QString> check(const Fields& fields, const Expected& expected)
{
    // Values from the package are cut to 64 characters in the messages, so an overlong field
    // cannot flood the log.
    if (fields.package != packageName)
        return std::unexpected(
            QStringLiteral("the package is %1, not %2").arg(fields.package.left(64), packageName));
    if (fields.architecture != expected.architecture)
        return std::unexpected(QStringLiteral("the package is for %1, not %2")
                                   .arg(fields.architecture.left(64), expected.architecture));
    // Compared as text, not by Debian's order: "1.0" and "1.0-0" rank as equal there but differ
    // here.
    if (fields.version != expected.version)
        return std::unexpected(QStringLiteral("the package is version %1, the feed says %2")
                                   .arg(fields.version.left(64), expected.version));
    const auto version = DebianVersion::parse(fields.version);
    const auto running = DebianVersion::parse(expected.runningVersion);
    if (!version || !running)
        return std::unexpected(QStringLiteral("the package's or this build's version is not a "
                                              "Debian version"));
    // Equality is refused too: with 2.2.0 running, a package of 2.2.0 compares as 0 and is turned
    // down. The version needs no cutting here, as it equals the expected one.
    if (DebianVersion::compare(*version, *running) <= 0)
        return std::unexpected(QStringLiteral("the package's version %1 is not newer than %2")
                                   .arg(fields.version, expected.runningVersion));
    return {};
}

std::expected<Listed, QString>
readInstalled(const QString& adminDir, std::chrono::milliseconds timeout, const QString& program)
{
    // No shell sees the format string, so the ${...} parts reach dpkg-query as written, and
    // dpkg-query itself turns each backslash and n into a newline. That yields the "Name: value"
    // lines readLines expects.
    QStringList arguments;
    if (!adminDir.isEmpty())
        arguments << QStringLiteral("--admindir=") + adminDir;
    // The package is named exactly: dpkg-query reads no pattern in it.
    arguments << QStringLiteral("--show")
              << QStringLiteral("--showformat=Package: ${Package}\\nArchitecture: "
                                "${Architecture}\\nVersion: ${Version}\\nState: "
                                "${db:Status-Status}\\n")
              << packageName;
    const auto output = runDpkg(QStringLiteral("dpkg-query"), program, arguments, timeout,
                                QStringLiteral("dpkg-query cannot list ") + packageName);
    if (!output)
        return std::unexpected(output.error());
    const QStringList names{QStringLiteral("Package"), QStringLiteral("Architecture"),
                            QStringLiteral("Version"), QStringLiteral("State")};
    const auto fields = readLines(*output, names);
    if (!fields)
        return std::unexpected(fields.error());
    if (fields->size() != names.size())
        return std::unexpected(QStringLiteral("dpkg-query did not list %1").arg(packageName));
    return Listed{{fields->value(names[0]), fields->value(names[1]), fields->value(names[2])},
                  fields->value(names[3])};
}

std::expected<void, QString> checkInstalled(const Listed& listed, const Expected& expected)
{
    // The state counts as much as the version: a package that is unpacked but not configured is
    // listed with the new version already. The running version plays no part here.
    const Fields& fields = listed.fields;
    if (fields.package == packageName && fields.architecture == expected.architecture &&
        fields.version == expected.version && listed.state == u"installed")
        return {};
    // One message carries all the listed values, whichever of them differed.
    return std::unexpected(QStringLiteral("dpkg lists %1 %2 for %3, %4; the update is %5 for %6")
                               .arg(fields.package.left(64), fields.version.left(64),
                                    fields.architecture.left(64), listed.state.left(64),
                                    expected.version, expected.architecture));
}

} // namespace VorlaShell::UpdatePackage
