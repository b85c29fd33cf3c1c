/*
 * Carries an update from the feed to the installed package: it fetches the feed, picks an item,
 * asks the driver, downloads, verifies, asks again and hands a checked copy to PackageKit. m_stage
 * says which step is under way and so which answers still count, and m_session is raised by
 * abandon(), which makes callbacks of an earlier run recognisable as stale. Driver calls may
 * answer or cancel at once, so stage and session are set before such a call and compared again
 * where work follows it. A verified file lives in m_staged, outlasts abandon() and can be
 * installed later or at quit. start() must succeed before checks are possible.
 */
#include "updates/FeedUpdateFramework.h"

#include "updates/DebianVersion.h"
#include "updates/UpdatePackage.h"
#include "updates/UpdateSignature.h"

#include "update/UpdatePolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryFile>

#include <utility>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcFeed, "ai.vorla.desktop.updates.feed")

const QString downloadPattern = QStringLiteral("vorla-ai-*.deb");

bool isHttps(const QUrl& url)
{
    // Applied to the feed's own address, to the release-notes link and to the address that finally
    // answered for either document.
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

int statusOf(const QNetworkReply* reply)
{
    // A reply without an HTTP status, such as a failed connection, gives 0 here and so cannot pass
    // for 200.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Host and path only: a query may carry something that is not for the log.
QString logged(const QNetworkReply* reply)
{
    return reply->request().url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// A small document's body, or what went wrong, for the log.
std::expected<QByteArray, QString> documentOf(QNetworkReply* reply)
{
    // The network error comes first because an aborted or failed reply may have no status to
    // report. An oversized document that was aborted while loading also ends here.
    if (reply->error() != QNetworkReply::NoError)
        return std::unexpected(reply->errorString());
    if (const int status = statusOf(reply); status != 200)
        return std::unexpected(QStringLiteral("status %1").arg(status));
    // Redirects keep to https (no less safe), but the final address is checked all the same.
    if (!isHttps(reply->url()))
        return std::unexpected(QStringLiteral("answered from an address that is not https"));
    QByteArray body = reply->readAll();
    // Catches a body over the limit that arrived whole without being aborted on the way.
    if (body.size() > FeedUpdateFramework::documentLimit)
        return std::unexpected(
            QStringLiteral("larger than %1 bytes").arg(FeedUpdateFramework::documentLimit));
    return body;
}

} // namespace

// Nothing about the configuration is judged here; start() does that and can return a reason.
FeedUpdateFramework::FeedUpdateFramework(Configuration configuration, Environment environment,
                                         QObject* parent)
    : QObject(parent), m_config(std::move(configuration)), m_driver(environment.driver),
      m_clock(environment.clock), m_relaunch(std::move(environment.relaunch)),
      m_installer(environment.bus)
{
}

FeedUpdateFramework::~FeedUpdateFramework()
{
    // Aborting sends the replies' finished signals at once, while the members they touch still
    // exist.
    abandon();
    // A staged update is only known to this run.
    discardStaged();
    discardHandedOver();
}

// -- Start and checks -------------------------------------------------------------------------

std::expected<void, UpdateError> FeedUpdateFramework::start()
{
    // A second call succeeds without effect, so the quit hook is not connected twice and
    // permission is not asked again.
    if (m_started)
        return {};
    if (!isHttps(m_config.feed))
        return std::unexpected(UpdateError{insecureFeedReason});
    if (m_config.publicKey.size() != UpdateSignature::publicKeySize)
        return std::unexpected(UpdateError{badKeyReason});
    // The running version is parsed as a Debian version too, because the package checks are later
    // given it. A failure up to here leaves m_started false, which keeps checks switched off.
    if (!parseBuildVersion(m_config.buildVersion) || m_config.architecture.isEmpty() ||
        !DebianVersion::parse(runningPackageVersion()))
        return std::unexpected(UpdateError{unknownBuildReason});
    m_started = true;

    // Downloads of an earlier run are never used again.
    QDir cache(m_config.cacheFolder);
    // The pattern covers both downloads and the copies made for PackageKit, since the two are
    // named from it.
    for (const QString& name : cache.entryList({downloadPattern}, QDir::Files))
        cache.remove(name);

    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &FeedUpdateFramework::installAtQuit);
    // The answer may come much later, after this object is gone, hence the guarded pointer.
    // Refusing automatic checks cancels only the timer; a member's own check still works.
    m_driver.permissionRequested([self = QPointer(this)](UpdatePermission permission) {
        if (!self)
            return;
        if (permission.automaticChecks)
            self->scheduleCheck(firstCheckDelay);
        else
            self->m_nextCheck.cancel();
    });
    return {};
}

bool FeedUpdateFramework::canCheckForUpdates() const
{
    return m_started && m_stage == Stage::Idle;
}

void FeedUpdateFramework::checkForUpdates()
{
    // A request during a running check, open question, download or installation is dropped, not
    // queued.
    if (canCheckForUpdates())
        beginCheck(true);
}

void FeedUpdateFramework::scheduleCheck(VorlaCore::Clock::Duration delay)
{
    // The handle is kept so that a refused permission can cancel the pending check.
    m_nextCheck = m_clock.schedule(delay, [this] { scheduledCheck(); });
}

void FeedUpdateFramework::scheduledCheck()
{
    // The next check is booked before this one begins, so the chain goes on whether this one is
    // passed over, fails or finds something.
    scheduleCheck(checkInterval);
    // A check, download or question already under way makes this one pointless.
    if (m_stage == Stage::Idle)
        beginCheck(false);
}

QNetworkReply* FeedUpdateFramework::get(const QUrl& url)
{
    QNetworkRequest request(url);
    // A redirect from https to plain http is refused by this policy, and more than five redirects
    // end the request with an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(int(std::chrono::milliseconds(transferTimeout).count()));
    QNetworkReply* reply = m_network.get(request);
    // Connected before the callers connect theirs, so the log line comes ahead of whatever they do
    // with the ending.
    connect(reply, &QNetworkReply::finished, this,
            [reply] { qCInfo(lcFeed).noquote() << "GET" << logged(reply) << statusOf(reply); });
    return reply;
}

UpdateUserDriver::Handler FeedUpdateFramework::cancellation()
{
    // Bound to the session in which it was made. Once verification has begun, or another check has
    // replaced this one, pressing cancel does nothing. The session stays the same from check to
    // download, so the check's handler can still stop the download that follows it.
    return [self = QPointer(this), session = m_session] {
        if (!self || session != self->m_session ||
            (self->m_stage != Stage::Checking && self->m_stage != Stage::Downloading))
            return;
        self->abandon();
        self->m_driver.installationDismissed();
    };
}

void FeedUpdateFramework::beginCheck(bool userInitiated)
{
    // Clears what an earlier run left and opens a new session; the number must be read after this
    // call.
    abandon();
    m_stage = Stage::Checking;
    m_userInitiated = userInitiated;
    const quint64 session = m_session;
    if (userInitiated) {
        m_driver.userCheckStarted(cancellation());
        // The driver may have cancelled inside the call, and then no request may go out.
        if (session != m_session)
            return;
    }
    QNetworkReply* reply = get(m_config.feed);
    m_feedReply = reply;
    // Stop reading a feed that outgrows any real one.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // The abort ends the reply with an error, which feedLoaded() then reports like any other
        // failure to load.
        if (received > documentLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session] {
        // Comes before the session test so that a stale reply is freed as well.
        reply->deleteLater();
        if (session == m_session && m_stage == Stage::Checking)
            feedLoaded(reply);
    });
}

// Separates three endings: the feed could not be fetched, it could not be understood, or it was
// read and holds nothing newer. The last is no failure.
void FeedUpdateFramework::feedLoaded(QNetworkReply* reply)
{
    const auto body = documentOf(reply);
    if (!body) {
        fail(unreachableText, QStringLiteral("the feed: ") + body.error());
        return;
    }
    const auto feed = Appcast::parse(*body);
    if (!feed) {
        fail(unreadableText, QStringLiteral("the feed: ") + feed.error());
        return;
    }
    for (const QString& reason : feed->skipped)
        qCInfo(lcFeed).noquote() << "The feed's" << reason << "and is left out";
    // A feed with no items at all counts as up to date, but one whose items were all left out
    // would hide an update if it were treated that way.
    if (feed->items.isEmpty() && !feed->skipped.isEmpty()) {
        fail(unreadableText, QStringLiteral("the feed has no item the program can read"));
        return;
    }
    const auto newest = Appcast::newest(feed->items, m_config.architecture, m_config.buildVersion);
    if (!newest) {
        const bool userInitiated = m_userInitiated;
        // The stage is Idle again before the driver hears the result, so it can start another
        // check from the callback. A scheduled check ends here silently.
        abandon();
        if (userInitiated)
            m_driver.noUpdateFound(UpdateError{upToDateText}, [] {});
        return;
    }
    found(*newest);
}

// Puts the item to the driver as a question. If build 42 is staged and the feed now offers 43, the
// staged file does not count as downloaded, yet it is kept until 43 has been verified.
void FeedUpdateFramework::found(const AppcastItem& item)
{
    // The same file, already downloaded and verified in this run.
    const bool downloaded = m_staged && m_staged->item.buildVersion == item.buildVersion &&
                            m_staged->item.signature == item.signature &&
                            m_staged->item.length == item.length;
    // Item and stage must be in place before the driver is called, because it may answer within
    // the call and the download reads m_item.
    m_item = item;
    m_stage = Stage::Choosing;
    const quint64 session = m_session;
    const bool shown = RorUdad::UpdatePolicy::action(m_userInitiated, item.critical, downloaded) ==
                       RorUdad::UpdatePolicy::Action::Show;
    m_driver.updateFound(item.feedItem(), UpdateState{m_userInitiated, downloaded ? 1 : 0},
                         [self = QPointer(this), session, downloaded](UpdateChoice choice) {
                             // Also makes a second answer harmless in effect: the first one has
                             // already left the Choosing stage.
                             if (self && session == self->m_session &&
                                 self->m_stage == Stage::Choosing)
                                 self->answered(choice, downloaded);
                         });
    // Release notes are fetched for an update the member is shown, while the question stands.
    if (shown && item.releaseNotes && session == m_session && m_stage == Stage::Choosing)
        fetchNotes(*item.releaseNotes);
}

void FeedUpdateFramework::fetchNotes(const QUrl& link)
{
    // The feed reader accepts any absolute address for the notes, so https is demanded here. Notes
    // that cannot be had are reported but leave the question open.
    if (!isHttps(link)) {
        qCInfo(lcFeed) << "The release notes are not at an https address; not fetched";
        m_driver.releaseNotesFailed(UpdateError{notesFailedText});
        return;
    }
    QNetworkReply* reply = get(link);
    m_notesReply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > documentLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session = m_session] {
        reply->deleteLater();
        // The notes belong to the question; once it is answered they have no reader.
        if (session != m_session || m_stage != Stage::Choosing || reply != m_notesReply)
            return;
        if (const auto notes = documentOf(reply)) {
            m_driver.releaseNotesDownloaded(*notes);
        } else {
            qCInfo(lcFeed).noquote() << "The release notes failed:" << notes.error();
            m_driver.releaseNotesFailed(UpdateError{notesFailedText});
        }
    });
}

void FeedUpdateFramework::answered(UpdateChoice choice, bool downloaded)
{
    // Done while the stage is still Choosing, before the answer moves it on; the notes must not
    // arrive during a download.
    stopNotes();
    if (choice == UpdateChoice::Dismiss) {
        // Any answer other than Dismiss goes on to install or download. A dismissed update that is
        // already on disk is offered for quit again, while one not yet downloaded is left for a
        // later check to find.
        m_stage = Stage::Idle;
        if (downloaded)
            stageForQuit();
        return;
    }
    if (downloaded)
        install(true);
    else
        startDownload();
}

// -- Download and verification ----------------------------------------------------------------

void FeedUpdateFramework::startDownload()
{
    // Leaving the Checking stage first has a second effect: fail() now shows its text even when a
    // scheduled check led here.
    m_stage = Stage::Downloading;
    m_received = 0;
    // The folder and the file are the member's alone.
    if (!QDir().mkpath(m_config.cacheFolder) ||
        !QFile::setPermissions(m_config.cacheFolder,
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        fail(unsavedText, QStringLiteral("the cache folder cannot be made"));
        return;
    }
    // "vorla-ai-*.deb" becomes "vorla-ai-XXXXXX.deb", whose X run QTemporaryFile replaces with a
    // unique part. The result still matches the pattern by which start() clears leftovers.
    auto file = std::make_unique<QTemporaryFile>(
        m_config.cacheFolder + QStringLiteral("/") +
        QString(downloadPattern).replace(u'*', QStringLiteral("XXXXXX")));
    // The file must outlive this object, which verifyDownload() destroys, so each path that gives
    // the file up has to delete it explicitly.
    file->setAutoRemove(false);
    if (!file->open()) {
        fail(unsavedText, file->errorString());
        return;
    }
    m_download = std::move(file);

    const quint64 session = m_session;
    m_driver.downloadStarted(cancellation());
    // A cancelled session has emptied m_item, so the test has to come before the next use of it,
    // here and after the following call.
    if (session != m_session)
        return;
    m_driver.expectedLengthReceived(m_item->length);
    if (session != m_session)
        return;
    QNetworkReply* reply = get(m_item->url);
    m_downloadReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, session] {
        if (session == m_session && m_stage == Stage::Downloading)
            downloadData();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session] {
        reply->deleteLater();
        if (session == m_session && m_stage == Stage::Downloading)
            downloadFinished();
    });
}

void FeedUpdateFramework::downloadData()
{
    QNetworkReply* reply = m_downloadReply;
    // Another answer's body is not the package; its end reports it.
    if (statusOf(reply) != 200)
        return;
    // Takes what has arrived so far, so the package goes to disk piece by piece instead of being
    // held in memory.
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    // Tested before writing, so the file never grows past the announced length: with 900 of 1000
    // bytes received, a chunk of 200 fails.
    if (m_received + quint64(chunk.size()) > m_item->length) {
        fail(wrongLengthText, QStringLiteral("the download is longer than the feed says"));
        return;
    }
    if (m_download->write(chunk) != chunk.size()) {
        fail(unsavedText, m_download->errorString());
        return;
    }
    m_received += quint64(chunk.size());
    // The driver gets the size of this chunk, not the total. Nothing is touched after the call, so
    // it may cancel from within.
    m_driver.dataReceived(quint64(chunk.size()));
}

void FeedUpdateFramework::downloadFinished()
{
    QNetworkReply* reply = m_downloadReply;
    if (reply->error() != QNetworkReply::NoError) {
        fail(downloadFailedText, QStringLiteral("the download: ") + reply->errorString());
        return;
    }
    if (const int status = statusOf(reply); status != 200) {
        fail(downloadFailedText, QStringLiteral("the download: status %1").arg(status));
        return;
    }
    const quint64 session = m_session;
    // Takes bytes that no readyRead has delivered. That call can itself fail or be cancelled,
    // which is why session and stage are tested again.
    if (reply->bytesAvailable() > 0) {
        downloadData();
        if (session != m_session || m_stage != Stage::Downloading)
            return;
    }
    // A surplus was already refused chunk by chunk, so this catches a download that ended short.
    if (m_received != m_item->length) {
        fail(wrongLengthText, QStringLiteral("the download has %1 bytes, the feed says %2")
                                  .arg(m_received)
                                  .arg(m_item->length));
        return;
    }
    verifyDownload();
}

void FeedUpdateFramework::verifyDownload()
{
    m_stage = Stage::Verifying;
    // The name is taken before the file object is released. From the reset on, abandon() no longer
    // knows the file, and this method must delete it on each way out that does not stage it.
    const QString path = m_download->fileName();
    m_download->close();
    m_download.reset();

    const quint64 session = m_session;
    m_driver.extractionStarted();
    const auto verified = verify(path, *m_item);
    if (session != m_session) {
        QFile::remove(path);
        return;
    }
    m_driver.extractionProgressed(1.0);
    if (!verified) {
        QFile::remove(path);
        fail(refusalText(verified.error(), false),
             QStringLiteral("the download: ") + verified.error().detail);
        return;
    }
    // The older staged file goes only now, so a new download that fails leaves the earlier update
    // usable.
    discardStaged();
    m_staged = Staged{*m_item, path};
    m_stage = Stage::ReadyChoice;
    // The file is already staged when the question is put, so an answer given within the call
    // finds it.
    m_driver.readyToInstall([self = QPointer(this), session](UpdateChoice choice) {
        if (self && session == self->m_session && self->m_stage == Stage::ReadyChoice)
            self->readyAnswered(choice);
    });
}

void FeedUpdateFramework::readyAnswered(UpdateChoice choice)
{
    if (choice == UpdateChoice::Install) {
        install(true);
        return;
    }
    // Any answer but Install keeps the file and offers it for the program's end.
    m_stage = Stage::Idle;
    stageForQuit();
}

void FeedUpdateFramework::stageForQuit()
{
    if (!m_staged)
        return;
    // The handler is tied to the staged file's signature, not to the session: it may be called
    // after several further checks, each with a new session, and must still work as long as the
    // same file is staged.
    const QByteArray signature = m_staged->item.signature;
    m_driver.willInstallOnQuit(
        *this, m_staged->item.feedItem(), [self = QPointer(this), signature] {
            if (!self || !self->m_staged || self->m_staged->item.signature != signature ||
                self->m_stage == Stage::Installing)
                return;
            // Ends a check or download that may be running; the staged file is not affected.
            self->abandon();
            self->install(true);
        });
}

// -- Installation -----------------------------------------------------------------------------

void FeedUpdateFramework::install(bool relaunch)
{
    if (!m_staged)
        return;
    // Set before the file is checked, so that a failure is shown and the quit hook does not begin
    // a second installation.
    m_stage = Stage::Installing;
    const auto file = handOver();
    if (!file) {
        fail(refusalText(file.error(), true),
             QStringLiteral("the staged update: ") + file.error().detail);
        return;
    }
    const quint64 session = m_session;
    m_driver.installing(false, {});
    // The run was ended inside the driver's call, so the copy is deleted before PackageKit is
    // given it.
    if (session != m_session) {
        discardHandedOver();
        return;
    }
    m_installer.install(*file, [self = QPointer(this), session,
                                relaunch](const PackageKitInstaller::Result& result) {
        if (!self)
            return;
        // The copy has served its purpose whatever the outcome, so it goes even when the session
        // has moved on and the result is no longer reported.
        self->discardHandedOver();
        if (session == self->m_session)
            self->installed(result, relaunch);
    });
}

std::expected<QString, FeedUpdateFramework::Refusal> FeedUpdateFramework::handOver()
{
    // The staged file waited in the cache folder, where any program of the member's can change
    // it. It is checked again as sealed bytes, and PackageKit, which reads the file it is given
    // only after the administrator's authorisation, gets a new copy of exactly those bytes: a
    // change of the staged file after this check never reaches it. (PackageKit's apt backend
    // refuses the sealed memory file's own path.)
    auto verified = verify(m_staged->file, m_staged->item);
    if (!verified) {
        // A file that fails the check would fail it again, so it is dropped and a later check
        // downloads the update anew.
        discardStaged();
        return std::unexpected(verified.error());
    }
    // Only one path is remembered, so an earlier copy has to be deleted before its name is
    // overwritten.
    discardHandedOver();
    auto copy = verified->writeTo(m_config.cacheFolder,
                                  QString(downloadPattern).replace(u'*', QStringLiteral("XXXXXX")));
    if (!copy) {
        discardStaged();
        return std::unexpected(Refusal{Refusal::Kind::Unreadable,
                                       QStringLiteral("the copy for PackageKit: ") + copy.error()});
    }
    m_handedOver = *copy;
    return *copy;
}

void FeedUpdateFramework::installed(const PackageKitInstaller::Result& result, bool relaunch)
{
    // A file that was not installed stays staged until it is installed or a newer one replaces
    // it: the next try (a check, or the program's end) checks it again and does not download it
    // again.
    switch (result.outcome) {
    case PackageKitInstaller::Outcome::Installed:
        // PackageKit installs whatever file it reads, and another program of the member's can
        // replace the file while it waits for the authorisation: only dpkg's database tells
        // whether this update is what got installed.
        if (const auto confirmed = confirmInstalled(); !confirmed) {
            fail(notInstalledText,
                 QStringLiteral("PackageKit reported the installation, but ") + confirmed.error());
            return;
        }
        // Comes after the confirmation, which takes the expected version from m_staged. The
        // failing outcomes go through fail(), which leaves the staged file in place.
        discardStaged();
        abandon();
        m_driver.installedAndRelaunched(relaunch, [] {});
        // Last, because the relaunch may end the program; the driver has been told by then.
        if (relaunch && m_relaunch)
            m_relaunch(m_config.program);
        return;
    case PackageKitInstaller::Outcome::NotAuthorized:
        fail(notAuthorizedText, result.details);
        return;
    case PackageKitInstaller::Outcome::Failed:
        fail(installFailedText, result.details);
        return;
    case PackageKitInstaller::Outcome::Unavailable:
        fail(noInstallerText, result.details);
        return;
    }
}

// Runs on the application's aboutToQuit signal. Failures are logged rather than shown, and the
// staged file is deleted whatever the result, as a later run would not know of it.
void FeedUpdateFramework::installAtQuit()
{
    if (!m_staged || m_stage == Stage::Installing)
        return;
    // Stops running transfers and makes their callbacks stale before the event loop below can
    // deliver them.
    abandon();
    const auto file = handOver();
    if (!file) {
        qCWarning(lcFeed).noquote() << "The staged update is not installed:" << file.error().detail;
        return;
    }
    m_stage = Stage::Installing;
    m_driver.installing(true, {});
    // The program is quitting: nothing else runs after this, so the installation is awaited.
    QEventLoop loop;
    bool done = false;
    m_installer.install(*file, [&](const PackageKitInstaller::Result& result) {
        // The result may arrive before the loop runs, and quitting a loop that is not running has
        // no effect; without this flag exec() would then wait for an ending already past.
        done = true;
        loop.quit();
        // Nobody is left to tell; the log keeps it.
        if (result.outcome != PackageKitInstaller::Outcome::Installed)
            return;
        if (const auto confirmed = confirmInstalled(); !confirmed)
            qCWarning(lcFeed).noquote() << "The update at quit was not installed: PackageKit "
                                           "reported the installation, but"
                                        << confirmed.error();
    });
    if (!done)
        loop.exec();
    // Staged data is released only after the loop, because the callback's confirmation reads it.
    discardHandedOver();
    discardStaged();
    m_stage = Stage::Idle;
}

void FeedUpdateFramework::relaunchAfterExit(const QString& program)
{
    // The new program waits up to 10 s for this one to end; the arguments reach the script as
    // positional parameters, never as script text.
    static const QString script =
        QStringLiteral("i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 100 ]; do sleep 0.1; "
                       "i=$((i + 1)); done; exec \"$2\"");
    // The argument after the script becomes $0, so the process id is $1 and the program $2. "kill
    // -0" sends no signal and only asks whether the process exists; after 100 rounds of 0.1 s the
    // program is started regardless.
    const bool started =
        QProcess::startDetached(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), script, QStringLiteral("vorla-ai-relaunch"),
                                 QString::number(QCoreApplication::applicationPid()), program});
    if (!started) {
        qCWarning(lcFeed).noquote() << "The updated program could not be started:" << program;
        return;
    }
    // Quitting comes only after the waiting script has started; if it has not, the present program
    // keeps running.
    QCoreApplication::quit();
}

// Checks in a fixed order: length, signature, then the package's own fields. It returns the sealed
// bytes themselves, so a caller can use exactly what was checked instead of reading the path
// again.
std::expected<SealedPackage, FeedUpdateFramework::Refusal>
FeedUpdateFramework::verify(const QString& path, const AppcastItem& item) const
{
    using Kind = Refusal::Kind;
    // Everything below reads the sealed copy, which nothing can change any more.
    auto sealed = SealedPackage::copy(path, item.length);
    if (!sealed) {
        const bool unreadable = sealed.error().kind == SealedPackage::CopyError::Kind::Unreadable;
        return std::unexpected(
            Refusal{unreadable ? Kind::Unreadable : Kind::Length,
                    (unreadable ? QStringLiteral("it cannot be read: ")
                                : QStringLiteral("it is not the file the feed describes: ")) +
                        sealed.error().detail});
    }
    if (!UpdateSignature::verify(m_config.publicKey, item.signature, sealed->bytes()))
        return std::unexpected(
            Refusal{Kind::Signature, QStringLiteral("its signature does not match the feed")});
    // Read only once the signature says the publisher made the file.
    const auto fields = UpdatePackage::readFields(sealed->path());
    if (!fields)
        return std::unexpected(Refusal{Kind::Package, fields.error()});
    // The package version is display version and build joined: "1.4.0" and "42" are expected as
    // "1.4.0-42".
    if (const auto checked = UpdatePackage::check(
            *fields, {.architecture = m_config.architecture,
                      .version = item.displayVersion + u'-' + item.buildVersion,
                      .runningVersion = runningPackageVersion()});
        !checked)
        return std::unexpected(Refusal{Kind::Package, checked.error()});
    return std::move(*sealed);
}

QString FeedUpdateFramework::refusalText(const Refusal& refusal, bool kept)
{
    // `kept` is true for a staged file checked again before installation and false for a fresh
    // download, where a wrong length or signature can be named as such.
    switch (refusal.kind) {
    // A kept file passed these checks once, so it changed since: even a genuine older build put
    // in its place fails them. All that is known is that it is not the update offered.
    case Refusal::Kind::Length:
        return kept ? wrongPackageText : wrongLengthText;
    case Refusal::Kind::Signature:
        return kept ? wrongPackageText : badSignatureText;
    case Refusal::Kind::Package:
        return wrongPackageText;
    case Refusal::Kind::Unreadable:
        return unsavedText;
    }
    return wrongPackageText;
}

std::expected<void, QString> FeedUpdateFramework::confirmInstalled() const
{
    // The expected version comes from the staged item, so this has to run before discardStaged().
    if (!m_staged)
        return std::unexpected(QStringLiteral("no update is staged"));
    const auto listed = UpdatePackage::readInstalled(m_config.dpkgAdminDir);
    if (!listed)
        return std::unexpected(listed.error());
    return UpdatePackage::checkInstalled(
        *listed, {.architecture = m_config.architecture,
                  .version = m_staged->item.displayVersion + u'-' + m_staged->item.buildVersion,
                  .runningVersion = runningPackageVersion()});
}

QString FeedUpdateFramework::runningPackageVersion() const
{
    // The same form as the expected package version. The Debian parser splits it at the last
    // hyphen, so the build becomes the revision.
    return m_config.displayVersion + u'-' + m_config.buildVersion;
}

// -- Endings ----------------------------------------------------------------------------------

void FeedUpdateFramework::abandon()
{
    // The session changes first: the replies' endings that the aborts send are then dropped.
    ++m_session;
    // Everything of the current run is reset, but m_staged and m_handedOver are left alone: a
    // verified update survives a cancelled or failed check.
    m_stage = Stage::Idle;
    m_item.reset();
    // The replies are only aborted and forgotten here; their finished handlers still run and free
    // them.
    for (QPointer<QNetworkReply>* reply : {&m_feedReply, &m_notesReply, &m_downloadReply}) {
        if (QNetworkReply* running = reply->data(); running && running->isRunning())
            running->abort();
        *reply = nullptr;
    }
    discardDownload();
}

void FeedUpdateFramework::stopNotes()
{
    // The pointer is cleared before the abort, whose finished signal comes at once. Stage and
    // session are unchanged at that moment, so the cleared pointer is what keeps the handler from
    // reporting failed notes.
    if (QNetworkReply* running = std::exchange(m_notesReply, nullptr);
        running && running->isRunning())
        running->abort();
}

void FeedUpdateFramework::fail(const QString& text, const QString& detail)
{
    // A scheduled check that fails is retried with the next one; nothing is shown for it.
    const bool shown = m_userInitiated || m_stage != Stage::Checking;
    qCInfo(lcFeed).noquote() << "Update failed:" << detail;
    abandon();
    // The driver is told last, when the stage is Idle and it may begin a new check.
    if (shown)
        m_driver.updaterFailed(UpdateError{text}, [] {});
}

void FeedUpdateFramework::discardDownload()
{
    // Empty before a download and again after verification has taken the file over, so a file
    // under verification is not deleted here.
    if (!m_download)
        return;
    m_download->close();
    QFile::remove(m_download->fileName());
    m_download.reset();
}

void FeedUpdateFramework::discardStaged()
{
    // The member is emptied as the path is taken out, so a repeated call has nothing left to
    // delete.
    if (m_staged)
        QFile::remove(std::exchange(m_staged, std::nullopt)->file);
}

void FeedUpdateFramework::discardHandedOver()
{
    // An empty path means that no copy is waiting.
    if (!m_handedOver.isEmpty())
        QFile::remove(std::exchange(m_handedOver, QString()));
}

} // namespace VorlaShell
