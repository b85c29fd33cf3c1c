#pragma once

#include "updates/Appcast.h"
#include "updates/PackageKitInstaller.h"
#include "updates/SealedPackage.h"
#include "updates/UpdateFramework.h"

#include "time/Clock.h"

#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

namespace VorlaShell {

// The software-update framework of the installed program: it reads a signed appcast feed over
// https, offers an update with a newer build version for this architecture, downloads it into
// the program's cache folder, installs it only when its length and its Ed25519 signature match
// the pinned key and the package is this program in the announced, newer version, and hands
// PackageKit a new copy written from the very bytes it checked. The update counts as installed
// only when dpkg's database then lists the program in the announced version. A verified file
// that was not installed is kept for the next try within the run. Every stage is reported to
// the update driver. Everything happens on the main thread.
class FeedUpdateFramework final : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    struct Configuration {
        // The feed; only an https address starts.
        QUrl feed;
        // The raw Ed25519 public key the updates are signed with (32 bytes).
        QByteArray publicKey;
        // The running build's display version ("CFBundleShortVersionString"), build version
        // ("CFBundleVersion") and Debian architecture. Its package's version is the first two
        // joined by "-" (0.2.0-7).
        QString displayVersion;
        QString buildVersion;
        QString architecture;
        // Where downloads are written.
        QString cacheFolder;
        // The program an installed update is, started again after "install and relaunch".
        QString program;
        // dpkg's database, where an installation is confirmed; empty: the system's.
        QString dpkgAdminDir;
    };

    struct Environment {
        UpdateUserDriver& driver;
        VorlaCore::Clock& clock;
        // PackageKit's bus: the system bus.
        QDBusConnection bus;
        // Ends this program and runs `program` once it has ended.
        std::function<void(const QString& program)> relaunch;
    };

    // Scheduled checks: the first a minute after start, then one a day.
    static constexpr VorlaCore::Clock::Duration firstCheckDelay = std::chrono::minutes(1);
    static constexpr VorlaCore::Clock::Duration checkInterval = std::chrono::hours(24);
    // The feed and the release notes are small; anything larger is refused.
    static constexpr qint64 documentLimit = 1 << 20;
    static constexpr std::chrono::seconds transferTimeout{30};

    // The sentences the member sees after "Couldn’t update".
    static inline const QString unreachableText =
        QStringLiteral("The update server could not be reached.");
    static inline const QString unreadableText =
        QStringLiteral("The update information could not be read.");
    static inline const QString upToDateText = QStringLiteral("You’re up to date.");
    static inline const QString downloadFailedText =
        QStringLiteral("The update could not be downloaded.");
    static inline const QString wrongLengthText =
        QStringLiteral("The downloaded update does not have the expected size.");
    static inline const QString badSignatureText =
        QStringLiteral("The downloaded update is not signed by Vorla AI.");
    // Signed, but not the package the update named (another version, package or architecture).
    static inline const QString wrongPackageText =
        QStringLiteral("The downloaded update is not the one that was offered.");
    static inline const QString unsavedText =
        QStringLiteral("The update could not be saved on this computer.");
    static inline const QString notAuthorizedText =
        QStringLiteral("Installing the update was not authorized.");
    static inline const QString installFailedText =
        QStringLiteral("The system could not install the update.");
    // PackageKit reported success, but dpkg does not list the update as installed.
    static inline const QString notInstalledText = QStringLiteral("The update was not installed.");
    static inline const QString noInstallerText = QStringLiteral(
        "Updates cannot be installed on this computer because PackageKit is not available.");
    static inline const QString notesFailedText =
        QStringLiteral("The release notes could not be loaded.");

    // The reasons start() gives when the configuration cannot work.
    static inline const QString insecureFeedReason =
        QStringLiteral("the update feed is not an https address");
    static inline const QString badKeyReason =
        QStringLiteral("the update signing key is not an Ed25519 public key");
    static inline const QString unknownBuildReason =
        QStringLiteral("this build's version or architecture is not known");

    FeedUpdateFramework(Configuration configuration, Environment environment,
                        QObject* parent = nullptr);
    ~FeedUpdateFramework() override;

    // Checks the configuration, asks the driver for permission to check by itself and, with
    // it, schedules the checks.
    std::expected<void, UpdateError> start() override;
    void checkForUpdates() override;
    // Once started, while no check, download or installation runs and no answer is awaited.
    bool canCheckForUpdates() const override;

    // Installs a downloaded update that waits for the program to quit, and waits for it; the
    // program is not started again. Runs when the application is about to quit.
    void installAtQuit();

    // The production relaunch: the installed program starts once this process has ended (so
    // it does not hand over to this one), and this one quits.
    static void relaunchAfterExit(const QString& program);

private:
    enum class Stage { Idle, Checking, Choosing, Downloading, Verifying, ReadyChoice, Installing };

    struct Staged {
        AppcastItem item;
        QString file;
    };

    // Why a file is not installed: what the member is told depends on the kind and on whether
    // the file was checked before; the detail is for the log.
    struct Refusal {
        enum class Kind {
            // Not a regular file of the feed's length, or it changed while it was read.
            Length,
            Signature,
            // Signed, but not the package the item announced.
            Package,
            Unreadable
        } kind;
        QString detail;
    };

    void scheduleCheck(VorlaCore::Clock::Duration delay);
    void scheduledCheck();
    void beginCheck(bool userInitiated);
    void feedLoaded(QNetworkReply* reply);
    void found(const AppcastItem& item);
    void answered(UpdateChoice choice, bool downloaded);
    void fetchNotes(const QUrl& link);
    void stopNotes();
    void startDownload();
    void downloadData();
    void downloadFinished();
    void verifyDownload();
    void readyAnswered(UpdateChoice choice);
    void stageForQuit();
    void install(bool relaunch);
    void installed(const PackageKitInstaller::Result& result, bool relaunch);
    // After PackageKit's success: nothing when dpkg lists the staged update as installed, else
    // what it lists, for the log.
    std::expected<void, QString> confirmInstalled() const;
    // Checks the staged file again and writes the checked bytes to a new file, the one
    // PackageKit is given: its path.
    std::expected<QString, Refusal> handOver();
    // The file at `path`, sealed, when it is the package `item` announced: its length and
    // signature, then what the package says it is.
    std::expected<SealedPackage, Refusal> verify(const QString& path,
                                                 const AppcastItem& item) const;
    // The sentence for a refused file: a fresh download, or a kept one, which passed the
    // check once.
    static QString refusalText(const Refusal& refusal, bool kept);
    QString runningPackageVersion() const;

    // Ends the running session without a word to the driver; the staged update stays.
    void abandon();
    // Ends the session with a failure: a check the member started, or any later stage,
    // shows it through the driver; a scheduled check only logs it.
    void fail(const QString& text, const QString& detail);
    void discardDownload();
    void discardStaged();
    void discardHandedOver();

    UpdateUserDriver::Handler cancellation();
    QNetworkReply* get(const QUrl& url);

    Configuration m_config;
    UpdateUserDriver& m_driver;
    VorlaCore::Clock& m_clock;
    std::function<void(const QString&)> m_relaunch;
    QNetworkAccessManager m_network;
    PackageKitInstaller m_installer;

    bool m_started = false;
    Stage m_stage = Stage::Idle;
    // The running session; a late answer or reply of an earlier one is dropped.
    quint64 m_session = 0;
    bool m_userInitiated = false;
    std::optional<AppcastItem> m_item;
    QPointer<QNetworkReply> m_feedReply;
    QPointer<QNetworkReply> m_notesReply;
    QPointer<QNetworkReply> m_downloadReply;
    std::unique_ptr<QTemporaryFile> m_download;
    quint64 m_received = 0;
    std::optional<Staged> m_staged;
    // The copy PackageKit was given, removed once it has answered.
    QString m_handedOver;
    VorlaCore::TimerHandle m_nextCheck;
};

} // namespace VorlaShell
