#include "DpkgDatabase.h"

#include <QFile>
#include <QTemporaryFile>

namespace VorlaTest {

DpkgDatabase::DpkgDatabase()
{
    // The program as it runs in the tests: 1.0.0 (10).
    list({VorlaShell::UpdatePackage::packageName, QStringLiteral("amd64"),
          QStringLiteral("1.0.0-10")});
}

void DpkgDatabase::list(const VorlaShell::UpdatePackage::Fields& fields, const QString& state)
{
    m_packages.insert(fields.package,
                      QStringLiteral("Package: %1\nStatus: install ok %2\nMaintainer: Vorla AI "
                                     "<support@vorla.ai>\nArchitecture: %3\nVersion: %4\n"
                                     "Description: listed by a test\n\n")
                          .arg(fields.package, state, fields.architecture, fields.version));
    QFile status(m_dir.filePath(QStringLiteral("status")));
    if (!status.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString& stanza : std::as_const(m_packages))
        status.write(stanza.toUtf8());
}

bool DpkgDatabase::install(const QByteArray& bytes)
{
    QTemporaryFile file(m_dir.filePath(QStringLiteral("package-XXXXXX.deb")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    const auto fields = VorlaShell::UpdatePackage::readFields(file.fileName());
    if (!fields)
        return false;
    list(*fields);
    return true;
}

} // namespace VorlaTest
