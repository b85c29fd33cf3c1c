#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace VorlaTest {

class DpkgDatabase;

// PackageKit as a test plays it on a bus of its own: it hands out transactions, records every
// InstallFiles call with the bytes of each file as the real one reads them (when the
// transaction ends: after the wait for authorisation, not at the call), and ends the
// transaction as the test says (installed, authorisation refused, the file refused, the call
// itself refused, or success reported with nothing installed). An installation lists the
// package it read in the test's dpkg database, when there is one, as dpkg would: whatever
// package that is.
class FakePackageKit : public QObject {
    Q_OBJECT
public:
    enum class Ending { Installed, NotAuthorized, Refused, CallRefused, SuccessWithoutInstall };

    struct Install {
        qulonglong flags = 0;
        QStringList files;
        // Read as the transaction ends; for a refused call, at the call.
        QList<QByteArray> contents;
    };

    explicit FakePackageKit(QDBusConnection bus);
    ~FakePackageKit() override;

    // Takes the well-known name; false when the bus refuses it.
    bool start();

    Ending ending = Ending::Installed;
    // Where installations are listed; none: nowhere.
    DpkgDatabase* database = nullptr;
    // While set, a transaction waits after InstallFiles until release() ends it, as the real
    // one waits for the member's authorisation and the installation.
    bool hold = false;
    QList<Install> installs;
    int transactionsCreated = 0;

    // Ends the waiting transactions as `ending` says, and stops holding.
    void release();
    qsizetype waiting() const { return m_waiting.size(); }

    // What the daemon and transaction objects on the bus call.
    QDBusObjectPath createTransaction();
    void installFiles(const QString& path, qulonglong flags, const QStringList& files,
                      QDBusContext& call);

private:
    struct Waiting {
        QString path;
        qsizetype install = 0;
    };
    void finish(const Waiting& transaction, Ending how);
    void read(qsizetype install);

    QDBusConnection m_bus;
    QList<Waiting> m_waiting;
    std::unique_ptr<QObject> m_daemon;
    std::vector<std::unique_ptr<QObject>> m_transactions;
};

} // namespace VorlaTest
