#include "FakePackageKit.h"

#include "DpkgDatabase.h"

#include <QDBusMessage>
#include <QFile>
#include <QTimer>

#include <utility>

namespace VorlaTest {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.PackageKit");
const QString transactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");

// PackageKit's values.
constexpr uint exitSuccess = 1;
constexpr uint exitFailed = 2;
constexpr uint errorLocalInstallFailed = 29;
constexpr uint errorNotAuthorized = 48;

} // namespace

class PackageKitDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
public:
    explicit PackageKitDaemon(FakePackageKit& fake) : m_fake(fake) {}

public slots:
    QDBusObjectPath CreateTransaction() { return m_fake.createTransaction(); }

private:
    FakePackageKit& m_fake;
};

class PackageKitTransaction : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public:
    PackageKitTransaction(FakePackageKit& fake, QString path)
        : m_fake(fake), m_path(std::move(path))
    {
    }

public slots:
    void InstallFiles(qulonglong transactionFlags, const QStringList& fullPaths)
    {
        m_fake.installFiles(m_path, transactionFlags, fullPaths, *this);
    }

private:
    FakePackageKit& m_fake;
    QString m_path;
};

FakePackageKit::FakePackageKit(QDBusConnection bus) : m_bus(std::move(bus)) {}

FakePackageKit::~FakePackageKit()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
    for (int i = 1; i <= transactionsCreated; ++i)
        m_bus.unregisterObject(QStringLiteral("/%1_fake").arg(i));
}

bool FakePackageKit::start()
{
    m_daemon = std::make_unique<PackageKitDaemon>(*this);
    return m_bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), m_daemon.get(),
                                QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(serviceName);
}

QDBusObjectPath FakePackageKit::createTransaction()
{
    // PackageKit's transactions live at paths like "/123_abcdef".
    const QString path = QStringLiteral("/%1_fake").arg(++transactionsCreated);
    auto transaction = std::make_unique<PackageKitTransaction>(*this, path);
    m_bus.registerObject(path, transaction.get(), QDBusConnection::ExportAllSlots);
    m_transactions.push_back(std::move(transaction));
    return QDBusObjectPath(path);
}

void FakePackageKit::installFiles(const QString& path, qulonglong flags, const QStringList& files,
                                  QDBusContext& call)
{
    installs.append(Install{flags, files, {}});
    const Waiting transaction{path, installs.size() - 1};

    if (ending == Ending::CallRefused) {
        read(transaction.install);
        call.sendErrorReply(QStringLiteral("org.freedesktop.PackageKit.Transaction.Refused"),
                            QStringLiteral("refused"));
        return;
    }
    if (hold) {
        m_waiting.append(transaction);
        return;
    }
    // The call is answered first; the transaction's signals follow, as PackageKit sends them.
    QTimer::singleShot(0, this, [this, transaction, how = ending] { finish(transaction, how); });
}

void FakePackageKit::read(qsizetype install)
{
    Install& recorded = installs[install];
    recorded.contents.clear();
    for (const QString& file : std::as_const(recorded.files)) {
        QFile opened(file);
        recorded.contents.append(opened.open(QIODevice::ReadOnly) ? opened.readAll()
                                                                  : QByteArray());
    }
}

void FakePackageKit::release()
{
    hold = false;
    for (const Waiting& transaction : std::exchange(m_waiting, {}))
        finish(transaction, ending);
}

void FakePackageKit::finish(const Waiting& transaction, Ending how)
{
    // The real one reads the files after the wait for authorisation.
    read(transaction.install);
    const QString& path = transaction.path;
    const auto emitSignal = [&](const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, transactionInterface, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    };
    switch (how) {
    case Ending::Installed:
        if (database) {
            bool all = true;
            for (const QByteArray& bytes : std::as_const(installs[transaction.install].contents))
                all = database->install(bytes) && all;
            // dpkg refuses a file that is no package.
            if (!all) {
                finish(transaction, Ending::Refused);
                return;
            }
        }
        emitSignal(QStringLiteral("Finished"), {exitSuccess, 1200u});
        break;
    case Ending::SuccessWithoutInstall:
        emitSignal(QStringLiteral("Finished"), {exitSuccess, 1200u});
        break;
    case Ending::NotAuthorized:
        emitSignal(QStringLiteral("ErrorCode"),
                   {errorNotAuthorized, QStringLiteral("Failed to obtain authentication.")});
        emitSignal(QStringLiteral("Finished"), {exitFailed, 10u});
        break;
    case Ending::Refused:
        emitSignal(QStringLiteral("ErrorCode"),
                   {errorLocalInstallFailed, QStringLiteral("The package is broken.")});
        emitSignal(QStringLiteral("Finished"), {exitFailed, 10u});
        break;
    case Ending::CallRefused:
        break;
    }
}

} // namespace VorlaTest

#include "FakePackageKit.moc"
