/*
 * Plays an update framework towards the program under test. The function from factory() hands out
 * an Updater, whose calls are counted in the fake, and stores the driver that the stage methods
 * then call; it has to run before any stage, since the driver is null until then. Callbacks passed
 * along with a stage write the program's answers back into the counters and `choices`. Updater and
 * callbacks share a flag that the destructor clears, after which they do nothing.
 */
#include "FakeUpdateFramework.h"

#include <expected>

#include <utility>

using namespace VorlaShell;

namespace VorlaTest {

// The updater object the program holds; it reports to the fake while the fake exists.
class FakeUpdateFramework::Updater final : public UpdateFramework {
public:
    Updater(FakeUpdateFramework& fake, std::shared_ptr<bool> alive)
        : m_fake(fake), m_alive(std::move(alive))
    {
    }

    // A refused start is counted as well. Once the fake is gone, start reports success and counts
    // nothing.
    std::expected<void, UpdateError> start() override
    {
        if (!*m_alive)
            return {};
        ++m_fake.starts;
        if (m_fake.startFailure)
            return std::unexpected(UpdateError{*m_fake.startFailure});
        return {};
    }
    void checkForUpdates() override
    {
        if (*m_alive)
            ++m_fake.checkRequests;
    }
    // The flag has to be tested first: m_fake may only be touched while it is true.
    bool canCheckForUpdates() const override { return *m_alive && m_fake.canCheck; }

private:
    // May outlive its target, as the program owns the updater; each use is guarded by m_alive.
    FakeUpdateFramework& m_fake;
    std::shared_ptr<bool> m_alive;
};

FakeUpdateFramework::FakeUpdateFramework() : m_alive(std::make_shared<bool>(true)) {}

FakeUpdateFramework::~FakeUpdateFramework()
{
    *m_alive = false;
}

UpdateFrameworkFactory FakeUpdateFramework::factory()
{
    return [this, alive = m_alive](UpdateUserDriver& driver) -> std::unique_ptr<UpdateFramework> {
        ++created;
        // A further call of the function replaces the driver, so stages go to the newest one.
        m_driver = &driver;
        return std::make_unique<Updater>(*this, alive);
    };
}

UpdateUserDriver::Handler FakeUpdateFramework::handler(int& counter)
{
    // Shared, so that copies of the callback count together. Two calls raise `counter` by 2 and
    // repeatedCalls by 1. `counter` has to be a member of this fake, since the flag guards its
    // lifetime too.
    auto calls = std::make_shared<int>(0);
    return [this, alive = m_alive, calls, &counter] {
        if (!*alive)
            return;
        if (++*calls > 1)
            ++repeatedCalls;
        ++counter;
    };
}

UpdateUserDriver::ChoiceReply FakeUpdateFramework::choiceReply()
{
    auto calls = std::make_shared<int>(0);
    return [this, alive = m_alive, calls](UpdateChoice choice) {
        if (!*alive)
            return;
        if (++*calls > 1)
            ++repeatedCalls;
        choices.append(choice);
    };
}

// The reply writes to a local variable, so the driver has to give it before permissionRequested
// returns. An empty result means that it did not answer.
std::optional<UpdatePermission> FakeUpdateFramework::asksPermission()
{
    std::optional<UpdatePermission> answer;
    m_driver->permissionRequested([&answer](UpdatePermission permission) { answer = permission; });
    return answer;
}

void FakeUpdateFramework::memberCheckStarts()
{
    // Shares its counter with downloadStarts, so a test that cancels in both stages sees the sum.
    m_driver->userCheckStarted(handler(cancellations));
}

void FakeUpdateFramework::finds(const UpdateFeedItem& item, bool memberStarted, bool downloaded)
{
    m_driver->updateFound(item, UpdateState{memberStarted, downloaded ? 3 : 0}, choiceReply());
}

void FakeUpdateFramework::deliversNotes(const QByteArray& data)
{
    m_driver->releaseNotesDownloaded(data);
}

void FakeUpdateFramework::notesFailToDownload()
{
    m_driver->releaseNotesFailed(UpdateError{QStringLiteral("The notes could not be loaded.")});
}

void FakeUpdateFramework::findsNothing()
{
    m_driver->noUpdateFound(UpdateError{QStringLiteral("You're up to date.")},
                            handler(acknowledgements));
}

void FakeUpdateFramework::fails(const QString& sentence)
{
    m_driver->updaterFailed(UpdateError{sentence}, handler(acknowledgements));
}

void FakeUpdateFramework::downloadStarts()
{
    m_driver->downloadStarted(handler(cancellations));
}

void FakeUpdateFramework::announcesLength(quint64 bytes)
{
    m_driver->expectedLengthReceived(bytes);
}

void FakeUpdateFramework::receives(quint64 bytes)
{
    // Passed on as given: amounts are neither summed here nor compared with the announced length.
    m_driver->dataReceived(bytes);
}

void FakeUpdateFramework::extractionStarts()
{
    m_driver->extractionStarted();
}

void FakeUpdateFramework::extractionAt(double fraction)
{
    m_driver->extractionProgressed(fraction);
}

void FakeUpdateFramework::readyToInstall()
{
    m_driver->readyToInstall(choiceReply());
}

void FakeUpdateFramework::installs(bool atQuit)
{
    // The callback is empty, so its use leaves no trace in the counters.
    m_driver->installing(atQuit, [] {});
}

void FakeUpdateFramework::relaunched()
{
    m_driver->installedAndRelaunched(true, handler(acknowledgements));
}

void FakeUpdateFramework::bringsUpdateToFront()
{
    m_driver->showInFocus();
}

void FakeUpdateFramework::dismissesInstallation()
{
    m_driver->installationDismissed();
}

bool FakeUpdateFramework::willInstallOnQuit(const UpdateFeedItem& item)
{
    // Lives only for this call, so the driver must not keep a reference to it. The handler may be
    // called later and still counts in installsNow.
    Updater updater(*this, m_alive);
    return m_driver->willInstallOnQuit(updater, item, handler(installsNow));
}

} // namespace VorlaTest
