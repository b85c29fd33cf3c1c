#include "updates/PackageKitInstaller.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcPackageKit, "ai.vorla.desktop.updates.packagekit")

} // namespace

PackageKitInstaller::PackageKitInstaller(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

PackageKitInstaller::~PackageKitInstaller()
{
    disconnectTransaction();
}

void PackageKitInstaller::install(const QString& file, std::function<void(Result)> done)
{
    if (m_done) {
        if (done)
            done(Result{Outcome::Failed, QStringLiteral("another installation is running")});
        return;
    }
    m_done = std::move(done);
    m_errorCode.reset();
    m_errorDetails.clear();
    const quint64 generation = ++m_generation;

    // A daemon that goes away mid-transaction never sends Finished.
    m_watcher = new QDBusServiceWatcher(serviceName, m_bus,
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this, generation] {
        if (generation == m_generation)
            finish(Result{Outcome::Failed, QStringLiteral("PackageKit went away")});
    });

    const QDBusMessage create = QDBusMessage::createMethodCall(
        serviceName, daemonPath, daemonInterface, QStringLiteral("CreateTransaction"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, file] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            const bool absent = error.type() == QDBusError::ServiceUnknown;
            finish(Result{absent ? Outcome::Unavailable : Outcome::Failed, error.message()});
            return;
        }
        installInto(reply.value().path(), file);
    });
}

void PackageKitInstaller::installInto(const QString& transaction, const QString& file)
{
    m_transaction = transaction;
    // Subscribed before the call, so no signal of the transaction is missed; by the service's
    // name, so only PackageKit's own signals arrive.
    m_bus.connect(serviceName, transaction, transactionInterface, QStringLiteral("ErrorCode"), this,
                  SLOT(transactionErrorCode(uint, QString)));
    m_bus.connect(serviceName, transaction, transactionInterface, QStringLiteral("Finished"), this,
                  SLOT(transactionFinished(uint, uint)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, transaction, transactionInterface, QStringLiteral("InstallFiles"));
    call << QVariant::fromValue(qulonglong(0)) << QStringList{file};
    const quint64 generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        if (const QDBusPendingReply<> reply = *watcher; reply.isError())
            finish(Result{Outcome::Failed, reply.error().message()});
    });
}

void PackageKitInstaller::transactionErrorCode(uint code, const QString& details)
{
    if (!m_done)
        return;
    // The first error is the cause; later ones follow from it.
    if (!m_errorCode) {
        m_errorCode = code;
        m_errorDetails = details;
    }
}

void PackageKitInstaller::transactionFinished(uint exit, uint runtime)
{
    Q_UNUSED(runtime)
    if (!m_done)
        return;
    if (exit == exitSuccess && !m_errorCode) {
        finish(Result{Outcome::Installed, {}});
        return;
    }
    const bool refused = m_errorCode == errorNotAuthorized;
    finish(Result{refused ? Outcome::NotAuthorized : Outcome::Failed,
                  m_errorCode ? QStringLiteral("error %1: %2").arg(*m_errorCode).arg(m_errorDetails)
                              : QStringLiteral("exit %1").arg(exit)});
}

void PackageKitInstaller::disconnectTransaction()
{
    if (!m_transaction.isEmpty()) {
        m_bus.disconnect(serviceName, m_transaction, transactionInterface,
                         QStringLiteral("ErrorCode"), this,
                         SLOT(transactionErrorCode(uint, QString)));
        m_bus.disconnect(serviceName, m_transaction, transactionInterface,
                         QStringLiteral("Finished"), this, SLOT(transactionFinished(uint, uint)));
        m_transaction.clear();
    }
    if (m_watcher) {
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void PackageKitInstaller::finish(Result result)
{
    ++m_generation;
    disconnectTransaction();
    if (result.outcome != Outcome::Installed)
        qCInfo(lcPackageKit).noquote() << "Installing the update failed:" << result.details;
    // Taken first: the callback may start the next installation.
    if (auto done = std::exchange(m_done, {}))
        done(std::move(result));
}

} // namespace VorlaShell
