#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace VorlaShell {

// The framework's answer to an update it found or is ready to install.
enum class UpdateChoice { Install = 1, Dismiss = 2 };

// One update of the feed, as the framework hands it over.
struct UpdateFeedItem {
    QString displayVersion;
    bool critical = false;
    // Some items carry no description.
    std::optional<QString> description;
    // The build version ("CFBundleVersion" of the update); empty when the framework gives none.
    QString buildVersion;

    bool operator==(const UpdateFeedItem&) const = default;
};

// What accompanies a found update.
struct UpdateState {
    // The member started the check.
    bool userInitiated = false;
    // 0: not downloaded yet; any other value: already downloaded.
    int stage = 0;

    bool operator==(const UpdateState&) const = default;
};

// A failure the framework reports, with the sentence it would show.
struct UpdateError {
    QString localizedDescription;

    bool operator==(const UpdateError&) const = default;
};

// The driver's answer to the framework's one question.
struct UpdatePermission {
    bool automaticChecks = false;
    bool sendSystemProfile = false;

    bool operator==(const UpdatePermission&) const = default;
};

class UpdateFramework;

// What the framework calls on the program for every update stage: the user driver and the one
// delegate callback. Every call arrives on the main thread. Handlers it passes are the
// framework's own; the driver calls each at most once.
class UpdateUserDriver {
public:
    using Handler = std::function<void()>;
    using ChoiceReply = std::function<void(UpdateChoice)>;

    virtual ~UpdateUserDriver() = default;

    virtual void permissionRequested(std::function<void(UpdatePermission)> reply) = 0;
    virtual void userCheckStarted(Handler cancellation) = 0;
    virtual void updateFound(const UpdateFeedItem& item, const UpdateState& state,
                             ChoiceReply reply) = 0;
    virtual void releaseNotesDownloaded(const QByteArray& data) = 0;
    virtual void releaseNotesFailed(const UpdateError& error) = 0;
    virtual void noUpdateFound(const UpdateError& error, Handler acknowledgement) = 0;
    virtual void updaterFailed(const UpdateError& error, Handler acknowledgement) = 0;
    virtual void downloadStarted(Handler cancellation) = 0;
    virtual void expectedLengthReceived(quint64 bytes) = 0;
    virtual void dataReceived(quint64 bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgressed(double fraction) = 0;
    virtual void readyToInstall(ChoiceReply reply) = 0;
    virtual void installing(bool applicationTerminated, Handler retryTermination) = 0;
    virtual void installedAndRelaunched(bool relaunched, Handler acknowledgement) = 0;
    virtual void showInFocus() = 0;
    virtual void installationDismissed() = 0;
    // The delegate: the update will be installed when the program quits; `installNow`
    // installs it at once instead.
    virtual bool willInstallOnQuit(UpdateFramework& updater, const UpdateFeedItem& item,
                                   Handler installNow) = 0;
};

// The software-update framework as the driver uses it: created for this program with the
// driver as its user driver and delegate, then started; user-initiated checks and the question
// whether one may start now.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    virtual std::expected<void, UpdateError> start() = 0;
    // A user-initiated check; the framework reports it through the driver's callbacks.
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
};

// Creates the updater for this program, bound to `driver`.
using UpdateFrameworkFactory =
    std::function<std::unique_ptr<UpdateFramework>(UpdateUserDriver& driver)>;

} // namespace VorlaShell
