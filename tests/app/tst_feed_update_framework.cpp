/*
 * Drives the feed-based updater from check to relaunch against services the test runs itself: a
 * TLS server, PackageKit on a private bus, a dpkg database and a clock moved by hand. World wires
 * them to a FeedUpdateFramework, and RecordingDriver turns the updater's calls into an ordered
 * list that tests compare. A test publishes a feed, calls start(), then asks for a check or
 * advances the clock, and answers through the replies the driver holds. Network and bus traffic
 * take real time, so results are polled, and a short wait comes before checks that nothing more
 * happened.
 */
#include "DebianTestPackage.h"
#include "DpkgDatabase.h"
#include "FakePackageKit.h"
#include "FakeService.h"
#include "PrivateBus.h"
#include "TestClock.h"
#include "UpdateFeedPublisher.h"

#include "updates/FeedUpdateFramework.h"
#include "updates/OffUpdateFramework.h"
#include "updates/UpdateFrameworkChoice.h"

#include "update/UpdatePolicy.h"

#include <QDir>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace VorlaShell;
using namespace std::chrono_literals;
using VorlaTest::DebianTestPackage;
using VorlaTest::FakePackageKit;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::UpdateFeedPublisher;

namespace {

// The update driver as the framework sees it: every call it receives, in order, as one line,
// with the answers a test gives. Found updates are answered as the update policy says (shown
// ones are held for the test to answer); a ready update is held unless the test says.
class RecordingDriver final : public UpdateUserDriver {
public:
    QStringList events;
    bool automaticChecks = true;
    // Unset, the ready question is held for answer() like a shown find. Dismiss leaves the
    // verified package staged for quitting, and Install goes straight on to the installation.
    std::optional<UpdateChoice> readyAnswer;
    // Cancels from inside the first report of data, while the download is certainly still under
    // way.
    bool cancelOnData = false;

    // Tests also poll this as a flag: it becomes non-empty when the updater asks something that is
    // left to the test, and answer() empties it.
    ChoiceReply heldChoice;
    // Shared by the check and the download. Whichever started last has overwritten it, so after
    // the "download" event it cancels the download and no longer the check.
    Handler cancel;
    Handler installNow;
    QByteArray notes;
    quint64 expected = 0;
    // A running total that is not reset when another download begins, while expected holds the
    // last announced length. The two can be compared only in a test with a single download.
    quint64 received = 0;

    // Replies inside the call, so the permission is settled before start() returns and
    // "permission" is the first event of a started updater.
    void permissionRequested(std::function<void(UpdatePermission)> reply) override
    {
        events << u"permission"_qs;
        reply(UpdatePermission{.automaticChecks = automaticChecks, .sendSystemProfile = false});
    }
    void userCheckStarted(Handler cancellation) override
    {
        events << u"checking"_qs;
        cancel = std::move(cancellation);
    }
    void updateFound(const UpdateFeedItem& item, const UpdateState& state,
                     ChoiceReply reply) override
    {
        // A member's check that finds a package not yet downloaded gives "found 2.0.0 user=1
        // stage=0"; a scheduled check that finds a critical one gives "found 2.0.0 user=0 stage=0
        // critical". Tests compare these lines whole, so a change to the format has to be made in
        // the expected lists too.
        events << QStringLiteral("found %1 user=%2 stage=%3%4")
                      .arg(item.displayVersion)
                      .arg(int(state.userInitiated))
                      .arg(state.stage)
                      .arg(item.critical ? u" critical"_qs : QString());
        using RorUdad::UpdatePolicy::Action;
        // The third argument says whether the update is already on disk: the tests see stage 0
        // before the download and stage 1 after it. An ordinary scheduled find is therefore
        // downloaded quietly the first time and left for quitting the next time.
        switch (
            RorUdad::UpdatePolicy::action(state.userInitiated, item.critical, state.stage != 0)) {
        case Action::Show:
            heldChoice = std::move(reply);
            break;
        case Action::DownloadQuietly:
            reply(UpdateChoice::Install);
            break;
        case Action::InstallOnQuit:
            // Dismissing an update that is already downloaded does not discard it: the updater
            // goes on to offer it through willInstallOnQuit().
            reply(UpdateChoice::Dismiss);
            break;
        }
    }
    void releaseNotesDownloaded(const QByteArray& data) override
    {
        events << u"notes"_qs;
        notes = data;
    }
    void releaseNotesFailed(const UpdateError& error) override
    {
        events << u"notes failed: "_qs + error.localizedDescription;
    }
    void noUpdateFound(const UpdateError&, Handler) override { events << u"up to date"_qs; }
    void updaterFailed(const UpdateError& error, Handler) override
    {
        events << u"failed: "_qs + error.localizedDescription;
    }
    void downloadStarted(Handler cancellation) override
    {
        events << u"download"_qs;
        cancel = std::move(cancellation);
    }
    void expectedLengthReceived(quint64 bytes) override
    {
        events << QStringLiteral("expected %1").arg(bytes);
        expected = bytes;
    }
    void dataReceived(quint64 bytes) override
    {
        // One line for a run of data.
        if (events.isEmpty() || events.last() != u"data")
            events << u"data"_qs;
        // Every piece is counted even when it adds no line. Pieces of 100, 100 and 56 bytes leave
        // one "data" event and a total of 256, so event lists do not depend on how the network
        // splits the package.
        received += bytes;
        // The handler is taken out before it runs, so data reported during or after the
        // cancellation cannot call it a second time.
        if (cancelOnData && cancel)
            std::exchange(cancel, {})();
    }
    void extractionStarted() override { events << u"verifying"_qs; }
    void extractionProgressed(double) override {}
    void readyToInstall(ChoiceReply reply) override
    {
        events << u"ready"_qs;
        if (readyAnswer)
            reply(*readyAnswer);
        else
            heldChoice = std::move(reply);
    }
    void installing(bool terminated, Handler) override
    {
        events << QStringLiteral("installing%1").arg(terminated ? u" at quit"_qs : QString());
    }
    void installedAndRelaunched(bool relaunched, Handler) override
    {
        events << QStringLiteral("installed relaunched=%1").arg(int(relaunched));
    }
    void showInFocus() override {}
    void installationDismissed() override { events << u"dismissed"_qs; }
    // Being called here is the sign that an update is staged, and tests wait for installNow to be
    // set. Unlike heldChoice, the handler stays after use, so a test can call it twice.
    bool willInstallOnQuit(UpdateFramework&, const UpdateFeedItem& item,
                           Handler installNowHandler) override
    {
        events << u"install on quit "_qs + item.displayVersion;
        installNow = std::move(installNowHandler);
        return true;
    }

    // Needs a held question, so tests wait for one first. The member is emptied before the reply
    // runs: if the updater asks its next question from inside the reply, the new one is stored and
    // not wiped afterwards.
    void answer(UpdateChoice choice) { std::exchange(heldChoice, {})(choice); }
};

const QString program = QStringLiteral("/usr/bin/vorla-ai");
const QByteArray feedPath("/appcast.xml");
const QByteArray packagePath("/vorla-ai_2.0.0-20_amd64.deb");
const QByteArray notesPath("/notes/2.0.0.html");
const QByteArray notesHtml("<ul><li>Faster replies</li><li>Voice notes</li></ul>");

// Returns the permission bits alone, or -1 when the path cannot be read. A regular file's st_mode
// of 0100600 gives 0600 once the mask has removed the file type.
int mode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

// The fixed seed gives the same bytes in every run, so a failure can be repeated. The array starts
// uninitialised and the loop fills all of it with values from 0 to 255.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

class TestFeedUpdateFramework : public QObject {
    Q_OBJECT

    // One test's world: the TLS service with the feed, the package and the notes; PackageKit
    // on a bus of the test's own, and the dpkg database its installations reach; the clock,
    // the cache folder, the driver and the framework.
    struct World {
        // Leaves PackageKit connected but not started, so each test decides whether and when it
        // appears on the bus. The feed has no route yet either: publish() adds it, once the test
        // has settled its items.
        World(const UpdateFeedPublisher& signer, const QByteArray& bytes)
            : publisher(signer), package(bytes),
              packageKit(bus.connect(QStringLiteral("packagekit-%1").arg(++serial)))
        {
            // Installations by the fake PackageKit change this database, and configuration()
            // points the updater at the same one. That is how the updater can check afterwards
            // what was really installed.
            packageKit.database = &dpkg;
            service.serveTls();
            service.route("GET", notesPath, ScriptedResponse{200, {}, notesHtml, {}});
            service.route("GET", packagePath, ScriptedResponse{200, {}, package, {}});
        }

        QString url(const QByteArray& path) const
        {
            return service.origin() + QString::fromLatin1(path);
        }
        // Signs the package as it is served. Tests change fields of the returned copy, such as the
        // build number or length, without signing again, so each can break one statement of the
        // feed while the signature still fits the file.
        UpdateFeedPublisher::Item item() const
        {
            UpdateFeedPublisher::Item item = publisher.signedItem(package, url(packagePath));
            item.releaseNotes = url(notesPath);
            return item;
        }
        // May be called again: the new feed takes the place of whatever the address served before,
        // including a response that was cut short.
        void publish(const QList<UpdateFeedPublisher::Item>& items)
        {
            service.route("GET", feedPath,
                          ScriptedResponse{200, {}, UpdateFeedPublisher::appcast(items), {}});
        }
        // Describes the running build as 1.0.0-10 for amd64, against the published 2.0.0-20. The
        // dpkg folder is the test's own, so the result does not depend on the packages of the
        // machine.
        FeedUpdateFramework::Configuration configuration() const
        {
            return {.feed = QUrl(url(feedPath)),
                    .publicKey = publisher.publicKey(),
                    .displayVersion = u"1.0.0"_qs,
                    .buildVersion = u"10"_qs,
                    .architecture = u"amd64"_qs,
                    .cacheFolder = downloads(),
                    .program = program,
                    .dpkgAdminDir = dpkg.path()};
        }
        // Builds the updater on its own bus connection and keeps it in the World. The reference is
        // good until the next call or the World's end. Relaunching only notes the program's path,
        // so no process is started.
        FeedUpdateFramework& framework(std::optional<FeedUpdateFramework::Configuration> with = {})
        {
            updater = std::make_unique<FeedUpdateFramework>(
                with.value_or(configuration()),
                FeedUpdateFramework::Environment{
                    .driver = driver,
                    .clock = clock,
                    .bus = bus.connect(QStringLiteral("client-%1").arg(++serial)),
                    .relaunch = [this](const QString& p) { relaunched.append(p); }});
            return *updater;
        }
        QString downloads() const { return cache.path() + u"/updates"_qs; }
        // Empty as well when the folder does not exist yet, so it can be called before any
        // download.
        QStringList files() const { return QDir(downloads()).entryList(QDir::Files); }
        qsizetype requests(const QByteArray& path) const { return service.requestsTo(path).size(); }

        // The order of these members matters. The bus is built before the PackageKit that connects
        // to it, and the updater comes last, so it is destroyed first, while the driver, clock and
        // bus it was given still exist. The publisher is only referred to and has to outlive the
        // World.
        const UpdateFeedPublisher& publisher;
        QByteArray package;
        FakeService service;
        VorlaTest::PrivateBus bus;
        VorlaTest::DpkgDatabase dpkg;
        FakePackageKit packageKit;
        VorlaTest::TestClock clock;
        QTemporaryDir cache;
        RecordingDriver driver;
        QStringList relaunched;
        std::unique_ptr<FeedUpdateFramework> updater;
        // Shared by all Worlds of the run, so each connection gets a name of its own, such as
        // "packagekit-1" followed by "client-2".
        static inline int serial = 0;
    };

    UpdateFeedPublisher m_publisher;
    // A second key pair that the updater is never told about, for signatures that are well formed
    // but come from someone else.
    UpdateFeedPublisher m_stranger;
    // The package the feed's item announces (2.0.0-20, for amd64); large enough to arrive in
    // many pieces. The running build is 1.0.0-10.
    QByteArray m_package;

    // Null when the bus, the cache folder or the database could not be set up, which is why tests
    // check the result before using it.
    std::unique_ptr<World> world()
    {
        auto made = std::make_unique<World>(m_publisher, m_package);
        if (!made->bus.isRunning() || !made->cache.isValid() || !made->dpkg.isValid())
            return nullptr;
        return made;
    }

    // The member is asked, and the release notes have arrived: what follows comes in order.
    static bool waitForQuestion(const World& w)
    {
        return QTest::qWaitFor(
            [&] { return w.driver.heldChoice && w.driver.events.contains(u"notes"_qs); }, 10000);
    }

    // The events of a member's check that found the test item and was answered "install",
    // through the download to the question whether to restart.
    QStringList downloadedEvents(const QString& found = u"found 2.0.0 user=1 stage=0"_qs) const
    {
        // "notes" stands before "download" only because the tests answer after waitForQuestion().
        // The length is that of the package built in initTestCase(), so the list fits Worlds made
        // by world().
        return {
            u"permission"_qs, u"checking"_qs,  found,
            u"notes"_qs,      u"download"_qs,  QStringLiteral("expected %1").arg(m_package.size()),
            u"data"_qs,       u"verifying"_qs, u"ready"_qs};
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first connection to the TLS service, whose certificate is the
        // test's own.
        FakeService::trustTestCertificate();
        QVERIFY(m_publisher.isValid() && m_stranger.isValid());
        m_package = DebianTestPackage{.payload = 300 * 1024}.build();
        QVERIFY(!m_package.isEmpty());
    }

    void startsOnlyOnce()
    {
        const auto w = world();
        QVERIFY(w);
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(!updater.canCheckForUpdates());
        // A check before start() is ignored: it leaves no "checking" event in the list compared
        // below.
        updater.checkForUpdates();
        QVERIFY(updater.start().has_value());
        // The second start() succeeds too, but asks for no permission again, so "permission"
        // appears once.
        QVERIFY(updater.start().has_value());
        QCOMPARE(w->driver.events, QStringList{u"permission"_qs});
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(w->requests(feedPath), 0);
    }

    void withoutPermissionNoScheduledCheck()
    {
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        w->driver.automaticChecks = false;
        QVERIFY(w->framework().start());
        // The 48 hours pass on the test clock at once, while the 50 ms after them are real time,
        // in which a request sent by mistake would reach the service.
        w->clock.advance(48h);
        QTest::qWait(50);
        QCOMPARE(w->requests(feedPath), 0);
        // No timer is left either, so the schedule is not merely silent but was never set.
        QCOMPARE(w->clock.pendingCount(), 0);
    }

    void upToDate_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<bool>("empty");
        QTest::newRow("no items") << u"20"_qs << u"amd64"_qs << true;
        QTest::newRow("the running build") << u"10"_qs << u"amd64"_qs << false;
        // Build numbers are compared part by part: 9 is below 10, so 9.99 is older. Compared as
        // text, "9.99" would come after "10" and be offered.
        QTest::newRow("older build: no downgrade") << u"9.99"_qs << u"amd64"_qs << false;
        // Build 20 is newer than 10, so the architecture alone has to rule this item out.
        QTest::newRow("newer for another architecture only") << u"20"_qs << u"arm64"_qs << false;
    }
    void upToDate()
    {
        QFETCH(QString, build);
        QFETCH(QString, architecture);
        QFETCH(bool, empty);
        const auto w = world();
        QVERIFY(w);
        UpdateFeedPublisher::Item item = w->item();
        item.buildVersion = build;
        item.architecture = architecture;
        w->publish(empty ? QList<UpdateFeedPublisher::Item>{} : QList{item});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());

        // A scheduled check says nothing when nothing is newer.
        w->clock.advance(FeedUpdateFramework::firstCheckDelay);
        // The request is awaited first, because canCheckForUpdates() is also true before the check
        // begins. Once a request has been made, true means that the check has ended.
        QTRY_COMPARE(w->requests(feedPath), 1);
        QTRY_VERIFY(updater.canCheckForUpdates());
        QCOMPARE(w->driver.events, QStringList{u"permission"_qs});

        updater.checkForUpdates();
        // A check counts as running from the call itself, before any answer from the network.
        QVERIFY(!updater.canCheckForUpdates());
        QTRY_COMPARE(w->driver.events,
                     (QStringList{u"permission"_qs, u"checking"_qs, u"up to date"_qs}));
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(w->requests(packagePath), 0);
    }

    void memberInstallsAndRelaunches()
    {
        const auto w = world();
        QVERIFY(w);
        UpdateFeedPublisher::Item item = w->item();
        // The item now carries notes in its text as well as a link. The driver must receive the
        // linked page, which is longer, and not this text.
        item.description = u"<ul><li>Faster</li></ul>"_qs;
        w->publish({item});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        QCOMPARE(w->driver.notes, notesHtml);
        // The question stands: nothing else may start.
        QVERIFY(!updater.canCheckForUpdates());
        QCOMPARE(w->requests(packagePath), 0);

        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events, downloadedEvents());
        QCOMPARE(w->driver.expected, quint64(m_package.size()));
        QCOMPARE(w->driver.received, quint64(m_package.size()));
        // A new file of the member's own in the cache folder, holding the package.
        const QStringList files = w->files();
        // The file is identified by being the only one, as its name is the updater's choice.
        QCOMPARE(files.size(), 1);
        const QString path = w->downloads() + u'/' + files.first();
        QVERIFY(path.endsWith(u".deb"));
        // Owner access only, for the file and for its folder, so no other account can read or
        // replace the package.
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(w->downloads()), 0700);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_package);
        // PackageKit starts only now: check, download and verification have all finished without
        // it.
        QVERIFY(w->packageKit.start());
        QVERIFY(w->relaunched.isEmpty());

        // This answers the second question, whether to restart. The first answer led to the
        // download and this one leads to the installation.
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->relaunched, QStringList{program});
        const QStringList installed =
            downloadedEvents() + QStringList{u"installing"_qs, u"installed relaunched=1"_qs};
        QCOMPARE(w->driver.events, installed);
        QCOMPARE(w->packageKit.installs.size(), 1);
        const FakePackageKit::Install& install = w->packageKit.installs.first();
        // No flag: no downgrade, no reinstall, and PackageKit asks for authorisation.
        QCOMPARE(install.flags, 0ull);
        // A new copy of the checked bytes beside the download, named as apt wants a package.
        QCOMPARE(install.files.size(), 1);
        QVERIFY(install.files.first() != path);
        QVERIFY(install.files.first().startsWith(w->downloads() + u'/'));
        QVERIFY(install.files.first().endsWith(u".deb"));
        QCOMPARE(install.contents.first(), m_package);
        // Both the download and the copy made for PackageKit are gone after a successful
        // installation.
        QVERIFY(w->files().isEmpty());
        QVERIFY(updater.canCheckForUpdates());
    }

    void scheduledFindDownloadsQuietlyAndWaitsForQuit()
    {
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        // The ready question is answered with "later", which turns the verified download into a
        // staged update.
        w->driver.readyAnswer = UpdateChoice::Dismiss;
        QVERIFY(w->packageKit.start());
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());

        // Stops one millisecond short of the first check and then completes the delay, which pins
        // the moment the schedule fires.
        w->clock.advance(FeedUpdateFramework::firstCheckDelay - 1ms);
        QCOMPARE(w->requests(feedPath), 0);
        w->clock.advance(1ms);
        const QStringList staged{
            u"permission"_qs, u"found 2.0.0 user=0 stage=0"_qs,
            u"download"_qs,   QStringLiteral("expected %1").arg(m_package.size()),
            u"data"_qs,       u"verifying"_qs,
            u"ready"_qs,      u"install on quit 2.0.0"_qs};
        // Not shown, so no release notes are fetched.
        QTRY_COMPARE(w->driver.events, staged);
        QCOMPARE(w->requests(notesPath), 0);
        QCOMPARE(w->files().size(), 1);
        QVERIFY(w->packageKit.installs.isEmpty());

        // The next day's check finds the same update already downloaded: no second download.
        w->clock.advance(FeedUpdateFramework::checkInterval);
        const QStringList again =
            staged + QStringList{u"found 2.0.0 user=0 stage=1"_qs, u"install on quit 2.0.0"_qs};
        QTRY_COMPARE(w->driver.events, again);
        QCOMPARE(w->requests(packagePath), 1);

        // The member's check shows it ready; "Restart now" installs it without downloading,
        // before its release notes arrive: the notes that come after it are not for anyone.
        w->service.hold("GET", notesPath);
        updater.checkForUpdates();
        QTRY_VERIFY(w->driver.events.contains(u"found 2.0.0 user=1 stage=1"_qs));
        QTRY_COMPARE(w->service.held("GET", notesPath), 1);
        // At stage 1 this one answer installs. The driver still answers a ready question with
        // Dismiss, so the relaunch shows that no such question was put.
        w->driver.answer(UpdateChoice::Install);
        w->service.release("GET", notesPath);
        QTRY_COMPARE(w->relaunched, QStringList{program});
        // Gives the released notes time to arrive. The last two events must still be those of the
        // installation.
        QTest::qWait(100);
        QCOMPARE(w->driver.events.mid(w->driver.events.size() - 2),
                 (QStringList{u"installing"_qs, u"installed relaunched=1"_qs}));
        QCOMPARE(w->requests(packagePath), 1);
        QCOMPARE(w->packageKit.installs.size(), 1);
        QCOMPARE(w->packageKit.installs.first().contents.first(), m_package);
        QVERIFY(w->files().isEmpty());
    }

    void stagedUpdateInstallsNowOrAtQuit_data()
    {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("install now: relaunched") << false;
        QTest::newRow("at quit: not relaunched") << true;
    }
    void stagedUpdateInstallsNowOrAtQuit()
    {
        QFETCH(bool, atQuit);
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        w->driver.readyAnswer = UpdateChoice::Dismiss;
        QVERIFY(w->packageKit.start());
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        w->clock.advance(FeedUpdateFramework::firstCheckDelay);
        // The handler is set when the quiet download has been verified and staged, so both ways of
        // installing have something to install from here on.
        QTRY_VERIFY(w->driver.installNow);

        if (atQuit) {
            // Returns only when the installation is over, since a quitting program has no event
            // loop left to finish it. No "installed" event follows at quit, so "installing at
            // quit" stays the last one.
            updater.installAtQuit();
            QCOMPARE(w->driver.events.last(), u"installing at quit"_qs);
        } else {
            w->driver.installNow();
            QTRY_COMPARE(w->driver.events.last(), u"installed relaunched=1"_qs);
        }
        QTRY_COMPARE(w->packageKit.installs.size(), 1);
        QCOMPARE(w->packageKit.installs.first().contents.first(), m_package);
        QCOMPARE(w->relaunched, atQuit ? QStringList() : QStringList{program});
        QVERIFY(w->files().isEmpty());
        // Used once: a second call does nothing.
        w->driver.installNow();
        updater.installAtQuit();
        QTest::qWait(50);
        QCOMPARE(w->packageKit.installs.size(), 1);
    }

    // PackageKit reads the file it is given only after the administrator's authorisation, long
    // after the check. It is given a new copy written from the checked bytes: another package
    // copied over the staged file while PackageKit waits (after "Restart now", or while the
    // program quits) never reaches it.
    void replacedStagedFileIsNeverInstalled_data()
    {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("restart now") << false;
        QTest::newRow("at quit") << true;
    }
    void replacedStagedFileIsNeverInstalled()
    {
        QFETCH(bool, atQuit);
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        w->driver.readyAnswer = UpdateChoice::Dismiss;
        QVERIFY(w->packageKit.start());
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        w->clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_VERIFY(w->driver.installNow);
        QCOMPARE(w->files().size(), 1);
        // The path is noted before the installation starts, because by then a second file, the
        // copy for PackageKit, lies in the same folder.
        const QString staged = w->downloads() + u'/' + w->files().first();
        // A genuine older package of the publisher's.
        const QByteArray older = DebianTestPackage{.version = u"0.9.0-5"_qs, .seed = 9}.build();
        QVERIFY(!older.isEmpty());

        // The fake now keeps an installation waiting until release(), which stands for the time
        // the authorisation dialog is open.
        w->packageKit.hold = true;
        bool replaced = false;
        // Waits for PackageKit to hold the installation, overwrites the staged file and lets the
        // installation go on. If the request never comes within ten seconds, replaced stays false
        // and the test fails there.
        const auto replaceWhileWaiting = [&] {
            if (!QTest::qWaitFor([&] { return w->packageKit.waiting() == 1; }, 10000))
                return;
            QFile file(staged);
            replaced = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(older) == older.size();
            file.close();
            w->packageKit.release();
        };
        // installAtQuit() blocks, so the replacement has to be queued beforehand. installNow()
        // returns at once, so there it can simply follow.
        if (atQuit) {
            // Runs inside the installation's wait, which takes the program's last moments.
            QTimer::singleShot(0, replaceWhileWaiting);
            updater.installAtQuit();
        } else {
            w->driver.installNow();
            replaceWhileWaiting();
        }
        QVERIFY(replaced);
        QTRY_COMPARE(w->driver.events.last(),
                     atQuit ? u"installing at quit"_qs : u"installed relaunched=1"_qs);
        QCOMPARE(w->packageKit.installs.size(), 1);
        QCOMPARE(w->packageKit.installs.first().contents.first(), m_package);
        // The file handed over is not the staged one, which is why the contents above are still
        // those of the verified package.
        QVERIFY(w->packageKit.installs.first().files.first() != staged);
        QVERIFY(w->files().isEmpty());
    }

    // PackageKit installs whatever file it reads, and another program of the member's can
    // replace the handed-over copy while the authorisation dialog is open. Its success counts
    // only when dpkg then lists the offered version: otherwise the member is told the update
    // was not installed, nothing is relaunched, and the verified file stays for the next try.
    void reportedInstallationIsConfirmed_data()
    {
        // An empty swap leaves the copy alone and makes PackageKit claim a success without
        // installing. "tools" replaces the copy with another package, and other text is the
        // version of an older build. The listed column is what dpkg shows afterwards: 0.9.0-5 when
        // the older build went in, otherwise still 1.0.0-10.
        QTest::addColumn<QString>("swap");
        QTest::addColumn<bool>("atQuit");
        QTest::addColumn<QString>("listed");
        QTest::newRow("success reported, nothing installed")
            << QString() << false << u"vorla-ai 1.0.0-10 for amd64, installed"_qs;
        QTest::newRow("the copy replaced by an older signed build")
            << u"0.9.0-5"_qs << false << u"vorla-ai 0.9.0-5 for amd64, installed"_qs;
        QTest::newRow("the copy replaced by another package")
            << u"tools"_qs << false << u"vorla-ai 1.0.0-10 for amd64, installed"_qs;
        QTest::newRow("at quit: success reported, nothing installed")
            << QString() << true << u"vorla-ai 1.0.0-10 for amd64, installed"_qs;
    }
    void reportedInstallationIsConfirmed()
    {
        QFETCH(QString, swap);
        QFETCH(bool, atQuit);
        QFETCH(QString, listed);
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        w->driver.readyAnswer = UpdateChoice::Dismiss;
        QVERIFY(w->packageKit.start());
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        w->clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_VERIFY(w->driver.installNow);

        QByteArray replacement;
        if (swap == u"tools")
            replacement = DebianTestPackage{.package = u"vorla-ai-tools"_qs, .seed = 9}.build();
        else if (!swap.isEmpty())
            replacement = DebianTestPackage{.version = swap, .seed = 9}.build();
        else
            w->packageKit.ending = FakePackageKit::Ending::SuccessWithoutInstall;
        QVERIFY(swap.isEmpty() || !replacement.isEmpty());
        w->packageKit.hold = true;
        // With nothing to replace, the flag starts out true and the lambda merely releases the
        // installation. Otherwise it turns true only when the whole replacement has been written.
        bool replaced = swap.isEmpty();
        const auto replaceWhileWaiting = [&] {
            if (!QTest::qWaitFor([&] { return w->packageKit.waiting() == 1; }, 10000))
                return;
            if (!replacement.isEmpty()) {
                // Writes over the copy PackageKit was given, not over the staged file as in the
                // test before.
                QFile copy(w->packageKit.installs.first().files.first());
                replaced = copy.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                           copy.write(replacement) == replacement.size();
            }
            w->packageKit.release();
        };
        // For the first row this reads: dpkg lists vorla-ai 1.0.0-10 for amd64, installed; the
        // update is 2.0.0-20 for amd64.
        const QString found = u"PackageKit reported the installation, but dpkg lists "_qs + listed +
                              u"; the update is 2.0.0-20 for amd64"_qs;
        if (atQuit) {
            // An announced message that never comes fails the test, so this also demands the
            // warning. At quit the log is the only place that tells of the failure, as the driver
            // gets no further event.
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(u"The update at quit was not installed: "_qs + found));
            QTimer::singleShot(0, replaceWhileWaiting);
            updater.installAtQuit();
            QVERIFY(replaced);
            QCOMPARE(w->driver.events.last(), u"installing at quit"_qs);
            // At quit the staged file is deleted even though the installation failed, unlike after
            // "Restart now", where it is kept for another try.
            QVERIFY(w->files().isEmpty());
            return;
        }
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Update failed: "_qs + found));
        w->driver.installNow();
        replaceWhileWaiting();
        QVERIFY(replaced);
        // The driver gets a fixed text for the member, while the versions that dpkg lists go to
        // the log.
        QTRY_COMPARE(w->driver.events.last(),
                     u"failed: "_qs + FeedUpdateFramework::notInstalledText);
        QVERIFY(!w->driver.events.contains(u"installed relaunched=1"_qs));
        QTest::qWait(50);
        QVERIFY(w->relaunched.isEmpty());
        QVERIFY(updater.canCheckForUpdates());
        // The verified file is kept; the next try installs it and is confirmed.
        QCOMPARE(w->files().size(), 1);
        w->packageKit.ending = FakePackageKit::Ending::Installed;
        updater.checkForUpdates();
        // The kept file is offered again as already downloaded. The driver still answers a ready
        // question with Dismiss, so the one answer below has to be enough for the installation.
        QTRY_VERIFY(w->driver.heldChoice);
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->relaunched, QStringList{program});
        QCOMPARE(w->driver.events.last(), u"installed relaunched=1"_qs);
        QCOMPARE(w->packageKit.installs.last().contents.first(), m_package);
    }

    void criticalScheduledFindIsShown()
    {
        const auto w = world();
        QVERIFY(w);
        UpdateFeedPublisher::Item item = w->item();
        // The same scheduled find without this mark would be downloaded without asking. With it,
        // the policy shows the update and the question is held for the test.
        item.critical = true;
        w->publish({item});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        w->clock.advance(FeedUpdateFramework::firstCheckDelay);
        QTRY_COMPARE(w->driver.events,
                     (QStringList{u"permission"_qs, u"found 2.0.0 user=0 stage=0 critical"_qs,
                                  u"notes"_qs}));
        // Nothing downloads before the member answers.
        QCOMPARE(w->requests(packagePath), 0);
        w->driver.answer(UpdateChoice::Install);
        QTRY_VERIFY(w->driver.events.contains(u"ready"_qs));
    }

    void dismissedFindEndsTheCheck()
    {
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QTRY_VERIFY(w->driver.heldChoice);
        w->driver.answer(UpdateChoice::Dismiss);
        // The answer ends the check before it returns, with no event loop turn in between.
        QVERIFY(updater.canCheckForUpdates());
        QTest::qWait(50);
        QCOMPARE(w->requests(packagePath), 0);
        // Nothing was downloaded, so "later" has nothing to stage. This differs from dismissing
        // the ready question, which leaves a package for the quit.
        QVERIFY(!w->driver.events.contains(u"install on quit 2.0.0"_qs));
    }

    // An answer ends the question the notes were fetched for: notes still on their way are
    // never reported, whatever the answer.
    void notesAfterTheAnswerAreDropped_data()
    {
        // The last column is the event at which each answer comes to rest: "ready" after a full
        // download, or the find itself when nothing follows it.
        QTest::addColumn<UpdateChoice>("choice");
        QTest::addColumn<QString>("last");
        QTest::newRow("install: the download runs") << UpdateChoice::Install << u"ready"_qs;
        QTest::newRow("later") << UpdateChoice::Dismiss << u"found 2.0.0 user=1 stage=0"_qs;
    }
    void notesAfterTheAnswerAreDropped()
    {
        QFETCH(UpdateChoice, choice);
        QFETCH(QString, last);
        const auto w = world();
        QVERIFY(w);
        w->publish({w->item()});
        w->service.hold("GET", notesPath);
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QTRY_VERIFY(w->driver.heldChoice);
        // The request for the notes must already be at the server, otherwise the test would not
        // show what happens to notes on their way.
        QTRY_COMPARE(w->service.held("GET", notesPath), 1);
        w->driver.answer(choice);
        QTRY_COMPARE(w->driver.events.last(), last);
        w->service.release("GET", notesPath);
        QTest::qWait(100);
        QCOMPARE(w->driver.events.last(), last);
        QVERIFY(!w->driver.events.contains(u"notes"_qs));
        // The failure line ends with a text of its own, so the events are joined and searched for
        // its beginning. Giving up the fetch must not be reported as a failure either.
        QVERIFY(!w->driver.events.join(u'|').contains(u"notes failed"_qs));
    }

    void releaseNotesFail_data()
    {
        QTest::addColumn<bool>("plainLink");
        QTest::newRow("not found") << false;
        QTest::newRow("not https: never fetched") << true;
    }
    void releaseNotesFail()
    {
        QFETCH(bool, plainLink);
        const auto w = world();
        QVERIFY(w);
        UpdateFeedPublisher::Item item = w->item();
        if (plainLink)
            item.releaseNotes = u"http://127.0.0.1:%1/notes/2.0.0.html"_qs.arg(w->service.port());
        else
            w->service.route("GET", notesPath, ScriptedResponse{404, {}, "gone", {}});
        w->publish({item});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        const QString failed = u"notes failed: "_qs + FeedUpdateFramework::notesFailedText;
        // The "notes" event never comes here, so waitForQuestion() would run into its time limit.
        // The failure event takes its place.
        QTRY_VERIFY(w->driver.events.contains(failed));
        // The missing page was asked for once, while the http link was turned down before any
        // request.
        QCOMPARE(w->requests(notesPath), plainLink ? 0 : 1);
        // The update itself is unaffected.
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events.last(), u"ready"_qs);
    }

    void downloadThatFailsIsDeleted_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("signature of other bytes")
            << u"bad signature"_qs << FeedUpdateFramework::badSignatureText;
        QTest::newRow("signed by another key")
            << u"stranger"_qs << FeedUpdateFramework::badSignatureText;
        QTest::newRow("more bytes than the feed says")
            << u"longer"_qs << FeedUpdateFramework::wrongLengthText;
        QTest::newRow("fewer bytes than the feed says")
            << u"shorter"_qs << FeedUpdateFramework::wrongLengthText;
        QTest::newRow("connection lost half-way")
            << u"truncated"_qs << FeedUpdateFramework::downloadFailedText;
        QTest::newRow("not found") << u"404"_qs << FeedUpdateFramework::downloadFailedText;
    }
    void downloadThatFailsIsDeleted()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        const auto w = world();
        QVERIFY(w);
        QVERIFY(w->packageKit.start());
        UpdateFeedPublisher::Item item = w->item();
        if (fault == u"bad signature")
            item.signature = m_publisher.signatureText(m_package.chopped(1) + 'x');
        else if (fault == u"stranger")
            item.signature = m_stranger.signatureText(m_package);
        else if (fault == u"longer")
            item.length = quint64(m_package.size() - 10);
        else if (fault == u"shorter")
            item.length = quint64(m_package.size() + 10);
        else if (fault == u"truncated")
            w->service.routeCut("GET", packagePath, ScriptedResponse{200, {}, m_package, {}},
                                m_package.size() / 2, true);
        else if (fault == u"404")
            w->service.route("GET", packagePath, ScriptedResponse{404, {}, "missing", {}});
        w->publish({item});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        w->driver.answer(UpdateChoice::Install);

        QTRY_COMPARE(w->driver.events.last(), u"failed: "_qs + text);
        QVERIFY(!w->driver.events.contains(u"ready"_qs));
        QVERIFY(w->files().isEmpty());
        QVERIFY(updater.canCheckForUpdates());
        QTest::qWait(50);
        QVERIFY(w->packageKit.installs.isEmpty());
        // The package was refused before PackageKit was involved at all: not even a transaction
        // was opened.
        QCOMPARE(w->packageKit.transactionsCreated, 0);
    }

    void cancelledDownloadIsDeleted()
    {
        const auto w = world();
        QVERIFY(w);
        QVERIFY(w->packageKit.start());
        // A third of the package, then the server holds the connection.
        w->service.routeCut("GET", packagePath, ScriptedResponse{200, {}, m_package, {}},
                            m_package.size() / 3, false);
        w->publish({w->item()});
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        // By the time data arrives, the driver's cancel handler is the one from the download, so
        // this ends the download and not the finished check.
        w->driver.cancelOnData = true;
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events.last(), u"dismissed"_qs);
        const QStringList ending{u"download"_qs,
                                 QStringLiteral("expected %1").arg(m_package.size()), u"data"_qs,
                                 u"dismissed"_qs};
        // The announced length is the full size although only a third was sent. The list ends in
        // "dismissed" with no "failed" before it: a cancelled download is not an error.
        QCOMPARE(w->driver.events.mid(w->driver.events.size() - 4), ending);
        QVERIFY(w->files().isEmpty());
        QVERIFY(updater.canCheckForUpdates());
        QTest::qWait(50);
        QCOMPARE(w->driver.events.last(), u"dismissed"_qs);
        QVERIFY(w->packageKit.installs.isEmpty());
    }

    void cancelledCheckEndsAtOnce()
    {
        const auto w = world();
        QVERIFY(w);
        // The feed never finishes arriving.
        w->service.routeCut(
            "GET", feedPath,
            ScriptedResponse{200, {}, UpdateFeedPublisher::appcast({w->item()}), {}}, 10, false);
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QTRY_COMPARE(w->requests(feedPath), 1);
        QVERIFY(!updater.canCheckForUpdates());
        // The dismissal is reported inside this call, so the events are compared at once, without
        // polling.
        std::exchange(w->driver.cancel, {})();
        const QStringList dismissed{u"permission"_qs, u"checking"_qs, u"dismissed"_qs};
        QCOMPARE(w->driver.events, dismissed);
        QVERIFY(updater.canCheckForUpdates());

        // The next check starts afresh.
        w->publish({w->item()});
        updater.checkForUpdates();
        QTRY_VERIFY(w->driver.events.contains(u"found 2.0.0 user=1 stage=0"_qs));
    }

    void httpIsRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        // The two refusals come at different steps. The redirect stops the feed from being
        // fetched, so the service counts as unreachable. The http package address arrives in a
        // fetched feed and makes its only item, and with it the feed, unreadable.
        QTest::newRow("redirected to http")
            << u"redirect"_qs << FeedUpdateFramework::unreachableText;
        QTest::newRow("package over http")
            << u"enclosure"_qs << FeedUpdateFramework::unreadableText;
    }
    void httpIsRefused()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        const auto w = world();
        QVERIFY(w);
        // This service speaks plain http, since serveTls() is not called. It would answer with a
        // usable feed, so a request count of 0 shows that the updater never tried it.
        FakeService plain;
        plain.route("GET", feedPath,
                    ScriptedResponse{200, {}, UpdateFeedPublisher::appcast({w->item()}), {}});
        if (where == u"redirect") {
            w->service.route("GET", feedPath,
                             ScriptedResponse::redirect(302, plain.origin().toUtf8() + feedPath));
        } else {
            UpdateFeedPublisher::Item item = w->item();
            item.url = plain.origin() + QString::fromLatin1(packagePath);
            w->publish({item});
        }
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QTRY_COMPARE(w->driver.events.last(), u"failed: "_qs + text);
        QCOMPARE(plain.requests().size(), 0);
    }

    void plainFeedAddressNeverStarts()
    {
        const auto w = world();
        QVERIFY(w);
        FakeService plain;
        plain.route("GET", feedPath,
                    ScriptedResponse{200, {}, UpdateFeedPublisher::appcast({w->item()}), {}});
        FeedUpdateFramework::Configuration configuration = w->configuration();
        configuration.feed = QUrl(plain.origin() + QString::fromLatin1(feedPath));
        FeedUpdateFramework& updater = w->framework(configuration);
        const auto started = updater.start();
        // The address is refused in start() itself, before the permission is asked. The driver
        // therefore sees no event at all, and later checks and clock ticks do nothing.
        QVERIFY(!started);
        QCOMPARE(started.error().localizedDescription, FeedUpdateFramework::insecureFeedReason);
        QVERIFY(!updater.canCheckForUpdates());
        updater.checkForUpdates();
        w->clock.advance(48h);
        QTest::qWait(50);
        QCOMPARE(plain.requests().size(), 0);
        QVERIFY(w->driver.events.isEmpty());
    }

    void packageKitDoesNotInstall_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("text");
        QTest::newRow("authorisation cancelled")
            << int(FakePackageKit::Ending::NotAuthorized) << FeedUpdateFramework::notAuthorizedText;
        QTest::newRow("file refused")
            << int(FakePackageKit::Ending::Refused) << FeedUpdateFramework::installFailedText;
        QTest::newRow("call refused")
            << int(FakePackageKit::Ending::CallRefused) << FeedUpdateFramework::installFailedText;
        // -1 is not an ending of the fake: it means that the service is not started, so nobody
        // answers on the bus.
        QTest::newRow("no PackageKit") << -1 << FeedUpdateFramework::noInstallerText;
    }
    // The verified file that was not installed stays, the member's alone, and the next try
    // installs it without downloading it again.
    void packageKitDoesNotInstall()
    {
        QFETCH(int, ending);
        QFETCH(QString, text);
        const auto w = world();
        QVERIFY(w);
        if (ending >= 0) {
            w->packageKit.ending = FakePackageKit::Ending(ending);
            QVERIFY(w->packageKit.start());
        }
        w->publish({w->item()});
        // The ready question is answered at once, so the single answer() below leads through the
        // download and into the installation.
        w->driver.readyAnswer = UpdateChoice::Install;
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events.last(), u"failed: "_qs + text);
        QCOMPARE(w->driver.events.mid(w->driver.events.size() - 3),
                 (QStringList{u"ready"_qs, u"installing"_qs, u"failed: "_qs + text}));
        // The fake records the attempt even when it refuses it, so each row with a running
        // PackageKit counts one.
        QCOMPARE(w->packageKit.installs.size(), ending >= 0 ? 1 : 0);
        QVERIFY(w->relaunched.isEmpty());
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(w->files().size(), 1);
        const QString kept = w->downloads() + u'/' + w->files().first();
        QCOMPARE(mode(kept), 0600);

        // The next try: found already downloaded, installed from the kept file.
        w->packageKit.ending = FakePackageKit::Ending::Installed;
        if (ending < 0)
            QVERIFY(w->packageKit.start());
        updater.checkForUpdates();
        // heldChoice alone is the sign of the new question: answer() emptied it, whereas the
        // "notes" event is still in the list from the first check.
        QTRY_VERIFY(w->driver.heldChoice);
        QVERIFY(w->driver.events.contains(u"found 2.0.0 user=1 stage=1"_qs));
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->relaunched, QStringList{program});
        // Still one request over both tries, so the second installation came from the kept file.
        QCOMPARE(w->requests(packagePath), 1);
        QCOMPARE(w->packageKit.installs.last().contents.first(), m_package);
        QVERIFY(w->files().isEmpty());
    }

    // The kept file is checked again before its next use: one that changed meanwhile is
    // deleted and never handed over. It passed the check once, so all that is known is that it
    // is not the update offered, even when a genuine older build took its place: it is not
    // called unsigned.
    void keptDownloadIsCheckedAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a byte changed") << u"byte"_qs << u"its signature does not match"_qs;
        QTest::newRow("replaced by the publisher's older build")
            << u"older"_qs << u"it is not the file the feed describes: the file has"_qs;
        QTest::newRow("replaced by a FIFO")
            << u"fifo"_qs << u"it is not the file the feed describes: it is not a regular file"_qs;
    }
    void keptDownloadIsCheckedAgain()
    {
        QFETCH(QString, change);
        QFETCH(QString, logged);
        const auto w = world();
        QVERIFY(w);
        // A refused authorisation is how the test gets a file that has passed its check and stays
        // in the folder for another try.
        w->packageKit.ending = FakePackageKit::Ending::NotAuthorized;
        QVERIFY(w->packageKit.start());
        w->publish({w->item()});
        w->driver.readyAnswer = UpdateChoice::Install;
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events.last(),
                     u"failed: "_qs + FeedUpdateFramework::notAuthorizedText);
        QCOMPARE(w->files().size(), 1);
        const QString keptPath = w->downloads() + u'/' + w->files().first();
        QFile kept(keptPath);
        if (change == u"byte") {
            // Opened for reading and writing so that nothing is cut off. Only the last byte
            // changes and the size stays right, so the signature check has to notice it.
            QVERIFY(kept.open(QIODevice::ReadWrite));
            QVERIFY(kept.seek(kept.size() - 1));
            QVERIFY(kept.write("\x01") == 1);
            kept.close();
        } else if (change == u"older") {
            const QByteArray older = DebianTestPackage{.version = u"0.9.0-5"_qs, .seed = 9}.build();
            // This row expects the file to be refused as not the one the feed describes, rather
            // than for its signature, so the two sizes have to differ.
            QVERIFY(!older.isEmpty() && older.size() != m_package.size());
            QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(kept.write(older) == older.size());
            kept.close();
        } else {
            QVERIFY(QFile::remove(keptPath));
            // Opening a FIFO for reading normally blocks until someone writes to it. The updater
            // has to see that this is not a regular file before it reads, or the test would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(keptPath).constData(), 0600), 0);
        }

        w->packageKit.ending = FakePackageKit::Ending::Installed;
        updater.checkForUpdates();
        QTRY_VERIFY(w->driver.heldChoice);
        // The log names the staged update here and the download in the test below, which tells
        // whether the second or the first check refused the file. The pattern leaves the end open
        // because the message may go on with details.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(u"^Update failed: the staged update: "_qs +
                                                QRegularExpression::escape(logged)));
        w->driver.answer(UpdateChoice::Install);
        QTRY_COMPARE(w->driver.events.last(),
                     u"failed: "_qs + FeedUpdateFramework::wrongPackageText);
        QVERIFY(w->files().isEmpty());
        // The one installation is the first, unauthorised try. The changed file was never handed
        // over.
        QCOMPARE(w->packageKit.installs.size(), 1);
        QVERIFY(w->relaunched.isEmpty());
    }

    // The signature covers only the file: a genuine package that is not the update the item
    // announces (an older build in a newer item, another package or architecture) is refused
    // and deleted, although PackageKit would install anything. It is signed, so the member is
    // told it is not the update offered, never that it is unsigned; the log says why.
    void packageMustBeTheAnnouncedUpdate_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("itemDisplay");
        QTest::addColumn<QString>("itemBuild");
        QTest::addColumn<QString>("logged");
        // The row that must succeed: an empty log text means that the package is installed. It
        // shows that the other rows fail for the one value they change.
        QTest::newRow("the announced update") << u"vorla-ai"_qs << u"2.0.0-20"_qs << u"amd64"_qs
                                              << u"2.0.0"_qs << u"20"_qs << QString();
        QTest::newRow("an older build inside a newer item")
            << u"vorla-ai"_qs << u"0.9.0-5"_qs << u"amd64"_qs << u"2.0.0"_qs << u"20"_qs
            << u"the package is version 0.9.0-5, the feed says 2.0.0-20"_qs;
        QTest::newRow("another build of the announced version")
            << u"vorla-ai"_qs << u"2.0.0-19"_qs << u"amd64"_qs << u"2.0.0"_qs << u"20"_qs
            << u"the package is version 2.0.0-19, the feed says 2.0.0-20"_qs;
        // Build 20 is above the running build 10, so the item is offered, and the package matches
        // it exactly. Only the comparison of full versions, 0.9.0-20 against 1.0.0-10, refuses it.
        QTest::newRow("a higher build number of an older version")
            << u"vorla-ai"_qs << u"0.9.0-20"_qs << u"amd64"_qs << u"0.9.0"_qs << u"20"_qs
            << u"the package's version 0.9.0-20 is not newer than 1.0.0-10"_qs;
        QTest::newRow("another package")
            << u"vorla-ai-tools"_qs << u"2.0.0-20"_qs << u"amd64"_qs << u"2.0.0"_qs << u"20"_qs
            << u"the package is vorla-ai-tools, not vorla-ai"_qs;
        QTest::newRow("another architecture")
            << u"vorla-ai"_qs << u"2.0.0-20"_qs << u"arm64"_qs << u"2.0.0"_qs << u"20"_qs
            << u"the package is for arm64, not amd64"_qs;
        QTest::newRow("not a Debian package") << QString() << QString() << QString() << u"2.0.0"_qs
                                              << u"20"_qs << u"dpkg-deb cannot read the package"_qs;
    }
    void packageMustBeTheAnnouncedUpdate()
    {
        QFETCH(QString, package);
        QFETCH(QString, version);
        QFETCH(QString, architecture);
        QFETCH(QString, itemDisplay);
        QFETCH(QString, itemBuild);
        QFETCH(QString, logged);
        const bool installed = logged.isEmpty();
        // No package name stands for 8192 random bytes. They are signed and measured like a real
        // package, so signature and length pass and reading the package is what fails.
        const QByteArray bytes =
            package.isEmpty() ? randomBytes(8192)
                              : DebianTestPackage{package, version, architecture, 8192}.build();
        QVERIFY(!bytes.isEmpty());
        // Built directly because world() always serves the common package. The item is signed over
        // these bytes, so each refusal comes from what the package says about itself.
        const auto w = std::make_unique<World>(m_publisher, bytes);
        QVERIFY(w->bus.isRunning() && w->cache.isValid());
        QVERIFY(w->packageKit.start());
        UpdateFeedPublisher::Item item = w->item();
        item.displayVersion = itemDisplay;
        item.buildVersion = itemBuild;
        w->publish({item});
        w->driver.readyAnswer = UpdateChoice::Install;
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        QVERIFY(waitForQuestion(*w));
        if (!installed)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(u"^Update failed: the download: "_qs +
                                                    QRegularExpression::escape(logged)));
        w->driver.answer(UpdateChoice::Install);
        if (installed) {
            QTRY_COMPARE(w->relaunched, QStringList{program});
            QCOMPARE(w->packageKit.installs.size(), 1);
            return;
        }
        QTRY_COMPARE(w->driver.events.last(),
                     u"failed: "_qs + FeedUpdateFramework::wrongPackageText);
        // The package is examined before the ready question, so the member is never offered a
        // restart for it.
        QVERIFY(!w->driver.events.contains(u"ready"_qs));
        QVERIFY(w->files().isEmpty());
        QTest::qWait(50);
        QVERIFY(w->packageKit.installs.isEmpty());
        QCOMPARE(w->packageKit.transactionsCreated, 0);
    }

    // One item the program cannot read is left out, with its reason in the log; the best of
    // the others is still offered. A feed with no readable item at all cannot be read.
    void unreadableItemIsLeftOut_data()
    {
        QTest::addColumn<QStringList>("builds");
        QTest::addColumn<QString>("outcome");
        // If the text were read as 30, this item would beat build 20. Left out, it lets the good
        // one be offered.
        QTest::newRow("a build number the program cannot read, then a good one")
            << QStringList{u"30+b1"_qs, u"20"_qs} << u"found 2.0.0 user=1 stage=0"_qs;
        QTest::newRow("a good one, then one without a build number")
            << QStringList{u"20"_qs, QString()} << u"found 2.0.0 user=1 stage=0"_qs;
        QTest::newRow("nothing readable")
            << QStringList{u"30+b1"_qs} << u"failed: "_qs + FeedUpdateFramework::unreadableText;
    }
    void unreadableItemIsLeftOut()
    {
        QFETCH(QStringList, builds);
        QFETCH(QString, outcome);
        const auto w = world();
        QVERIFY(w);
        QList<UpdateFeedPublisher::Item> items;
        for (qsizetype i = 0; i < builds.size(); ++i) {
            UpdateFeedPublisher::Item item = w->item();
            item.buildVersion = builds[i];
            items.append(item);
            // The log counts items from 1 in feed order: in the second row the entry at index 1
            // has no build number, so the message expected is about item 2.
            if (!parseBuildVersion(builds[i])) {
                QTest::ignoreMessage(QtInfoMsg,
                                     QRegularExpression(QStringLiteral("item %1 has no valid build "
                                                                       "version and is left out")
                                                            .arg(i + 1)));
            }
        }
        w->publish(items);
        FeedUpdateFramework& updater = w->framework();
        QVERIFY(updater.start());
        updater.checkForUpdates();
        // Index 2 follows "permission" and "checking". value() gives an empty string while that
        // event has not come, so the comparison can be polled.
        QTRY_COMPARE(w->driver.events.value(2), outcome);
    }

    void choosesTheFramework_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("reason");
        const QString key = m_publisher.publicKeyText();
        const QJsonObject feed{
            {u"VorlaUpdateFeedURL"_qs, u"https://updates.vorla.ai/appcast.xml"_qs},
            {u"VorlaUpdatePublicKey"_qs, key},
            {u"CFBundleShortVersionString"_qs, u"1.0.0"_qs},
            {u"CFBundleVersion"_qs, u"10"_qs}};
        QTest::newRow("no feed") << QJsonObject{{u"VorlaUpdateFeedURL"_qs, QJsonValue::Null}}
                                 << true << OffUpdateFramework::configuredReason();
        QTest::newRow("feed, from a build folder")
            << feed << false << OffUpdateFramework::buildFolderReason;
        QTest::newRow("feed, installed") << feed << true << QString();
        QJsonObject badKey = feed;
        // The text is cut by two characters, so the key is present but cannot be decoded.
        badKey[u"VorlaUpdatePublicKey"_qs] = key.chopped(2);
        QTest::newRow("key that does not decode")
            << badKey << true << FeedUpdateFramework::badKeyReason;
        QJsonObject plain = feed;
        plain[u"VorlaUpdateFeedURL"_qs] = u"http://updates.vorla.ai/appcast.xml"_qs;
        QTest::newRow("http feed") << plain << true << FeedUpdateFramework::insecureFeedReason;
        QJsonObject noBuild = feed;
        noBuild.remove(u"CFBundleVersion"_qs);
        QTest::newRow("no build version")
            << noBuild << true << FeedUpdateFramework::unknownBuildReason;
        QJsonObject noVersion = feed;
        noVersion.remove(u"CFBundleShortVersionString"_qs);
        QTest::newRow("no display version")
            << noVersion << true << FeedUpdateFramework::unknownBuildReason;
    }
    void choosesTheFramework()
    {
        QFETCH(QJsonObject, info);
        QFETCH(bool, installed);
        QFETCH(QString, reason);
        VorlaTest::PrivateBus bus;
        QTemporaryDir cache;
        QVERIFY(bus.isRunning() && cache.isValid());
        VorlaTest::TestClock clock;
        RecordingDriver driver;
        int relaunches = 0;
        const UpdateFrameworkFactory factory = chooseUpdateFramework(
            info, installed ? InstallKind::DebianPackage : InstallKind::BuildFolder, clock,
            FeedEnvironment{.bus = bus.connect(u"choice"_qs),
                            .cacheFolder = cache.path(),
                            .program = program,
                            .architecture = u"amd64"_qs,
                            .relaunch = [&](const QString&) { ++relaunches; },
                            .dpkgAdminDir = QString()});
        const std::unique_ptr<UpdateFramework> updater = factory(driver);
        QVERIFY(updater);
        // Starting sends no request by itself and the test clock is never advanced, so the address
        // in the feed entry is not contacted.
        const auto started = updater->start();
        // An empty reason stands for a successful start. Otherwise the error's text must be the
        // one of the row.
        QCOMPARE(started ? QString() : started.error().localizedDescription, reason);
        const bool feed = dynamic_cast<FeedUpdateFramework*>(updater.get()) != nullptr;
        // A feed address in an installed program is enough for the feed framework to be chosen,
        // even with a bad key, an http address or no version. Those are refused by its start(), so
        // the reason given is the actual fault and not that updates are off.
        QCOMPARE(feed, installed && info.value(u"VorlaUpdateFeedURL"_qs).isString());
        QCOMPARE(updater->canCheckForUpdates(), reason.isEmpty());
        QCOMPARE(relaunches, 0);
    }
};

// Runs on a core application without a display: the tests need an event loop for network, bus and
// timers, but no window.
QTEST_GUILESS_MAIN(TestFeedUpdateFramework)
#include "tst_feed_update_framework.moc"
