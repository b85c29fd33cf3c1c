#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace VorlaShell {

// Installs a package file through PackageKit on the system bus: one transaction with
// InstallFiles, whose ErrorCode and Finished signals tell how it ended. PackageKit asks the
// member for authorisation through polkit before it installs a file it cannot trust itself.
class PackageKitInstaller final : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.PackageKit");
    static inline const QString daemonPath = QStringLiteral("/org/freedesktop/PackageKit");
    static inline const QString daemonInterface = QStringLiteral("org.freedesktop.PackageKit");
    static inline const QString transactionInterface =
        QStringLiteral("org.freedesktop.PackageKit.Transaction");

    // PackageKit's values that matter here.
    static constexpr uint exitSuccess = 1;
    static constexpr uint errorNotAuthorized = 48;

    enum class Outcome {
        Installed,
        // The member did not give authorisation, or polkit refused it.
        NotAuthorized,
        // PackageKit tried and failed, or refused the file.
        Failed,
        // No PackageKit answers on the bus.
        Unavailable,
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        // PackageKit's own words, for the log.
        QString details;
    };

    explicit PackageKitInstaller(QDBusConnection bus, QObject* parent = nullptr);
    ~PackageKitInstaller() override;

    // Installs the package at `file`; `done` runs once, on the main thread. Nothing else may
    // be installed until it has run. Downgrades and reinstalls are left to PackageKit to
    // refuse: no flag allows them.
    void install(const QString& file, std::function<void(Result)> done);
    bool isRunning() const { return bool(m_done); }

private slots:
    void transactionErrorCode(uint code, const QString& details);
    void transactionFinished(uint exit, uint runtime);

private:
    void installInto(const QString& transaction, const QString& file);
    void finish(Result result);
    void disconnectTransaction();

    QDBusConnection m_bus;
    QString m_transaction;
    std::function<void(Result)> m_done;
    std::optional<uint> m_errorCode;
    QString m_errorDetails;
    QDBusServiceWatcher* m_watcher = nullptr;
    // Answers of an earlier install are dropped.
    quint64 m_generation = 0;
};

} // namespace VorlaShell
