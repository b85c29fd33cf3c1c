#include "updates/AppUpdates.h"

#include "model/Assign.h"
#include "updates/OffUpdateFramework.h"
#include "updates/ReleaseNotes.h"
#include "updates/UpdateWindowPlacement.h"

#include "model/AccessibilitySettings.h"
#include "model/NotchModel.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <utility>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcUpdates, "ai.vorla.desktop.updates")

const QUrl windowUrl(QStringLiteral("qrc:/Vorla/UpdateWindow.qml"));

} // namespace

AppUpdates::AppUpdates(NotchModel& model, QQmlEngine& engine,
                       const UpdateFrameworkFactory& createUpdater, QJsonObject info,
                       QObject* parent)
    : QObject(parent), m_model(model), m_engine(engine), m_info(std::move(info))
{
    if (createUpdater)
        m_updater = createUpdater(*this);
    if (!m_updater)
        m_updater = std::make_unique<OffUpdateFramework>(OffUpdateFramework::noFeedReason);
    // The driver stays either way: the menus keep asking the updater whether a check may start.
    if (auto started = m_updater->start(); !started)
        qCInfo(lcUpdates).noquote() << offLogPrefix + started.error().localizedDescription;
}

AppUpdates::~AppUpdates()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
    for (const QPointer<QQuickWindow>& closed : std::as_const(m_closed))
        delete closed.data();
}

// -- State ------------------------------------------------------------------------------------

void AppUpdates::setPhase(Phase phase)
{
    if (!assign(m_phase, std::move(phase)))
        return;
    emit phaseChanged();
    emit textsChanged();
    emit progressLabelChanged();
}

void AppUpdates::setVersion(QString version, QString build)
{
    const bool newVersion = assign(m_version, std::move(version));
    const bool newBuild = assign(m_build, std::move(build));
    if (newVersion)
        emit versionChanged();
    if (newVersion || newBuild)
        emit textsChanged();
}

void AppUpdates::setNotes(QStringList notes)
{
    if (assign(m_notes, std::move(notes)))
        emit notesChanged();
}

void AppUpdates::setCritical(bool critical)
{
    if (assign(m_critical, critical)) {
        emit criticalChanged();
        emit textsChanged();
    }
}

void AppUpdates::setProgress(double progress)
{
    if (assign(m_progress, progress)) {
        emit progressChanged();
        emit progressLabelChanged();
    }
}

void AppUpdates::call(Handler& handler)
{
    // Taken before the call: a handler that calls back into the driver finds it gone.
    if (Handler taken = std::exchange(handler, {}))
        taken();
}

// -- Texts ------------------------------------------------------------------------------------

AppUpdates::Texts AppUpdates::updateTexts() const
{
    return UpdateWindowContent::texts(
        m_phase, UpdateWindowContent::updateVersionText(m_version, m_build, m_info), m_critical,
        currentVersionText());
}

QString AppUpdates::progressLabel() const
{
    return UpdateWindowContent::progressLabel(m_phase.which, m_progress);
}

QString AppUpdates::currentVersionText() const
{
    return UpdateWindowContent::currentVersionText(m_info);
}

QString AppUpdates::windowTitle() const
{
    return UpdateWindowContent::windowTitle(m_info);
}

// -- Checks and the banner -------------------------------------------------------------------

bool AppUpdates::canCheckForUpdates() const
{
    return m_updater->canCheckForUpdates();
}

void AppUpdates::checkForUpdates()
{
    m_updater->checkForUpdates();
}

void AppUpdates::showUpdate()
{
    if (m_restart) {
        setPhase(PhaseCase::Ready);
        showUpdateWindow();
        return;
    }
    m_updater->checkForUpdates();
}

void AppUpdates::restartToUpdate()
{
    m_model.setPendingUpdate(std::nullopt);
    if (m_restart) {
        setPhase(PhaseCase::Installing);
        // The installation takes seconds, and the banner that asked for it is gone.
        showUpdateWindow();
        call(m_restart);
        return;
    }
    checkToRestart();
}

void AppUpdates::checkToRestart()
{
    // A framework that cannot check now starts no check, and nothing would ever end the flag.
    m_restartWhenFound = m_updater->canCheckForUpdates();
    m_updater->checkForUpdates();
}

// -- The window's buttons ---------------------------------------------------------------------

void AppUpdates::primaryUpdateAction()
{
    switch (m_phase.which) {
    case PhaseCase::Checking:
    case PhaseCase::Downloading:
    case PhaseCase::Preparing:
    case PhaseCase::Installing:
        return;
    case PhaseCase::Available:
        replyUpdateChoice(UpdateChoice::Install);
        return;
    case PhaseCase::Ready:
        if (m_choice)
            replyUpdateChoice(UpdateChoice::Install);
        else
            restartToUpdate();
        return;
    case PhaseCase::UpToDate:
    case PhaseCase::Failed:
        acknowledgeAndClose();
        return;
    }
}

void AppUpdates::secondaryUpdateAction()
{
    switch (m_phase.which) {
    case PhaseCase::Checking:
    case PhaseCase::Downloading:
        call(m_cancel);
        closeUpdateWindow();
        return;
    case PhaseCase::Available:
    case PhaseCase::Ready:
        replyUpdateChoice(UpdateChoice::Dismiss);
        closeUpdateWindow();
        return;
    case PhaseCase::Preparing:
    case PhaseCase::Installing:
        closeUpdateWindow();
        return;
    case PhaseCase::UpToDate:
    case PhaseCase::Failed:
        acknowledgeAndClose();
        return;
    }
}

void AppUpdates::acknowledgeAndClose()
{
    call(m_acknowledge);
    closeUpdateWindow();
}

void AppUpdates::replyUpdateChoice(UpdateChoice choice)
{
    if (choice == UpdateChoice::Install && m_phase.which == PhaseCase::Ready) {
        setPhase(PhaseCase::Installing);
        m_model.setPendingUpdate(std::nullopt);
    }
    if (ChoiceReply reply = std::exchange(m_choice, {}))
        reply(choice);
    if (choice == UpdateChoice::Dismiss)
        closeUpdateWindow();
}

// -- The window -------------------------------------------------------------------------------

void AppUpdates::showUpdateWindow()
{
    if (!m_window) {
        QQmlComponent component(&m_engine, windowUrl);
        QObject* root = component.createWithInitialProperties(
            {{QStringLiteral("updates"), QVariant::fromValue<QObject*>(this)},
             {QStringLiteral("reduceMotion"), m_model.reduceMotion()}});
        auto* window = qobject_cast<QQuickWindow*>(root);
        if (!window) {
            qCWarning(lcUpdates).noquote()
                << "The update window did not load:" << component.errorString();
            delete root;
            return;
        }
        const QList<QScreen*> screens = QGuiApplication::screens();
        QList<QRect> frames;
        for (const QScreen* screen : screens)
            frames.append(screen->geometry());
        const auto under = UpdateWindowPlacement::screenUnder(QCursor::pos(), frames);
        QScreen* screen = under ? screens.at(*under) : QGuiApplication::primaryScreen();
        if (screen) {
            window->setScreen(screen);
            window->setPosition(
                UpdateWindowPlacement::origin(screen->availableGeometry(), window->size()));
        }
        // The mark and the backdrop follow the setting while the window is open.
        connect(&m_model.accessibility(), &AccessibilitySettings::reduceMotionChanged, window,
                [window, this] { window->setProperty("reduceMotion", m_model.reduceMotion()); });
        window->installEventFilter(this);
        m_window = window;
    }
    m_model.closeChat();
    // Activation raises the window too.
    m_window->show();
    m_window->requestActivate();
}

void AppUpdates::closeUpdateWindow()
{
    QQuickWindow* window = std::exchange(m_window, nullptr);
    if (!window)
        return;
    // A close made here must not run the secondary action again.
    window->removeEventFilter(this);
    window->close();
    retire(window);
}

void AppUpdates::retire(QQuickWindow* window)
{
    // Not deleted at once: the window may be inside its own close event.
    m_closed.removeAll(nullptr);
    m_closed.append(window);
    window->deleteLater();
}

bool AppUpdates::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_window && watched == m_window.data())
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void AppUpdates::windowWillClose()
{
    QQuickWindow* window = std::exchange(m_window, nullptr);
    if (window) {
        window->removeEventFilter(this);
        retire(window);
    }
    secondaryUpdateAction();
}

// -- The framework's callbacks ----------------------------------------------------------------

void AppUpdates::readFeedItem(const UpdateFeedItem& item)
{
    setVersion(item.displayVersion, item.buildVersion);
    setCritical(item.critical);
    setNotes(item.description ? releaseNoteItems(*item.description) : QStringList());
}

void AppUpdates::permissionRequested(std::function<void(UpdatePermission)> reply)
{
    if (reply)
        reply(UpdatePermission{.automaticChecks = true, .sendSystemProfile = false});
}

void AppUpdates::userCheckStarted(Handler cancellation)
{
    m_cancel = std::move(cancellation);
    m_quiet = false;
    setPhase(PhaseCase::Checking);
    if (!m_restartWhenFound)
        showUpdateWindow();
}

void AppUpdates::updateFound(const UpdateFeedItem& item, const UpdateState& state,
                             ChoiceReply reply)
{
    readFeedItem(item);
    const bool downloaded = state.stage != 0;
    const bool show = state.userInitiated || item.critical;
    // Every ending of a restart request's check ends the request.
    const bool restartRequested = std::exchange(m_restartWhenFound, false);
    if (show) {
        if (restartRequested && downloaded) {
            setPhase(PhaseCase::Installing);
            if (reply)
                reply(UpdateChoice::Install);
            return;
        }
        m_quiet = false;
        m_choice = std::move(reply);
        m_cancel = {};
        setPhase(downloaded ? PhaseCase::Ready : PhaseCase::Available);
        showUpdateWindow();
        return;
    }
    m_quiet = true;
    if (downloaded) {
        if (reply)
            reply(UpdateChoice::Dismiss);
        m_model.stageUpdate(item.displayVersion);
    } else if (reply) {
        reply(UpdateChoice::Install);
    }
}

void AppUpdates::releaseNotesDownloaded(const QByteArray& data)
{
    // Stateless: a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    if (decoder.hasError())
        return;
    setNotes(releaseNoteItems(text));
}

void AppUpdates::releaseNotesFailed(const UpdateError&) {}

void AppUpdates::noUpdateFound(const UpdateError&, Handler acknowledgement)
{
    m_restartWhenFound = false;
    m_acknowledge = std::move(acknowledgement);
    m_cancel = {};
    setPhase(PhaseCase::UpToDate);
    showUpdateWindow();
}

void AppUpdates::updaterFailed(const UpdateError& error, Handler acknowledgement)
{
    m_restartWhenFound = false;
    if (m_quiet && !m_window) {
        call(acknowledgement);
        return;
    }
    m_acknowledge = std::move(acknowledgement);
    m_cancel = {};
    setPhase(Phase::failed(error.localizedDescription));
    showUpdateWindow();
}

void AppUpdates::downloadStarted(Handler cancellation)
{
    m_cancel = std::move(cancellation);
    m_received = 0;
    m_expected = 0;
    setProgress(0);
    setPhase(PhaseCase::Downloading);
}

void AppUpdates::expectedLengthReceived(quint64 bytes)
{
    m_expected = bytes;
}

void AppUpdates::dataReceived(quint64 bytes)
{
    // Saturating: a framework that overcounts must not wrap the total round to a small one.
    const quint64 room = std::numeric_limits<quint64>::max() - m_received;
    m_received += std::min(bytes, room);
    if (m_expected != 0) {
        setProgress(
            std::min(static_cast<double>(m_received) / static_cast<double>(m_expected), 1.0));
    }
}

void AppUpdates::extractionStarted()
{
    m_cancel = {};
    setProgress(1);
    setPhase(PhaseCase::Preparing);
}

void AppUpdates::extractionProgressed(double) {}

void AppUpdates::readyToInstall(ChoiceReply reply)
{
    if (!m_quiet && m_window) {
        m_choice = std::move(reply);
        setPhase(PhaseCase::Ready);
        return;
    }
    // In the background, or the member closed the window while the update was being checked:
    // staged for the program's end, where the banner offers it.
    m_quiet = true;
    if (reply)
        reply(UpdateChoice::Dismiss);
    m_model.stageUpdate(m_version);
}

void AppUpdates::installing(bool applicationTerminated, Handler)
{
    // At the program's end the window says it closes, not that it opens again.
    setPhase(Phase::installing(applicationTerminated));
    // The member sees the installation, whether it follows the banner, a restart request or
    // the program's end.
    showUpdateWindow();
}

void AppUpdates::installedAndRelaunched(bool, Handler acknowledgement)
{
    call(acknowledgement);
}

void AppUpdates::showInFocus()
{
    if (m_window)
        m_window->requestActivate();
}

void AppUpdates::installationDismissed()
{
    m_choice = {};
    m_cancel = {};
    m_acknowledge = {};
    m_quiet = false;
    m_restartWhenFound = false;
    closeUpdateWindow();
}

bool AppUpdates::willInstallOnQuit(UpdateFramework&, const UpdateFeedItem& item, Handler installNow)
{
    readFeedItem(item);
    m_restart = std::move(installNow);
    m_model.stageUpdate(item.displayVersion);
    return true;
}

} // namespace VorlaShell
