#pragma once

#include "updates/UpdatePackage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace VorlaTest {

// dpkg's database as a test keeps it, in a folder of its own that dpkg-query reads with
// --admindir: the packages the test or a fake installation listed, at first the running
// program.
class DpkgDatabase {
public:
    DpkgDatabase();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    // Lists the package `fields` name in `state` (in place of that package's earlier entry), as
    // dpkg would after an installation.
    void list(const VorlaShell::UpdatePackage::Fields& fields,
              const QString& state = QStringLiteral("installed"));
    // What an installation of the package `bytes` leaves: its own fields, installed. False
    // (and nothing changes) when the bytes are no package.
    bool install(const QByteArray& bytes);

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_packages;
};

} // namespace VorlaTest
