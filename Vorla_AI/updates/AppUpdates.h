#pragma once

#include "model/UpdateRequests.h"
#include "updates/UpdateFramework.h"
#include "updates/UpdatePhase.h"
#include "updates/UpdateWindowContent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace VorlaShell {

class NotchModel;

// The update driver: the framework's user driver and delegate, and what the update banner asks
// for. It turns the framework's stages into one observable phase that the update window shows,
// holds the framework's pending answers until the member presses a button or closes the
// window, and stages an update that was downloaded in the background on the panel model, where
// the update banner offers it. Everything happens on the main thread.
class AppUpdates final : public QObject, public UpdateUserDriver, public UpdateRequests {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The update driver is made in C++.")
    Q_PROPERTY(VorlaShell::UpdatePhase::Case phase READ phaseCase NOTIFY phaseChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QStringList notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(bool critical READ critical NOTIFY criticalChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    // Empty: the button is not shown.
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY textsChanged)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY textsChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY progressLabelChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)

public:
    using Phase = UpdatePhase;
    using PhaseCase = UpdatePhase::Case;
    using Texts = UpdateWindowContent::Texts;

    static constexpr QSize windowSize{440, 580};
    static inline const QString offLogPrefix = QStringLiteral("Vorla updates are off: ");

    // Creates the updater through `createUpdater` and starts it. The update window is made on
    // `engine`, the program's one QML engine. `info` holds the build's information keys
    // (production: VorlaCore::Info::dictionary()). The model and the engine must outlive the
    // driver.
    AppUpdates(NotchModel& model, QQmlEngine& engine, const UpdateFrameworkFactory& createUpdater,
               QJsonObject info, QObject* parent = nullptr);
    ~AppUpdates() override;

    // -- State ------------------------------------------------------------------------------
    const Phase& phase() const { return m_phase; }
    PhaseCase phaseCase() const { return m_phase.which; }
    QString failureText() const { return m_phase.failure; }
    const QString& version() const { return m_version; }
    const QStringList& notes() const { return m_notes; }
    bool critical() const { return m_critical; }
    double progress() const { return m_progress; }
    bool quiet() const { return m_quiet; }
    bool restartWhenFound() const { return m_restartWhenFound; }
    quint64 expected() const { return m_expected; }
    quint64 received() const { return m_received; }
    UpdateFramework* updater() const { return m_updater.get(); }
    // The update window while it exists.
    QQuickWindow* window() const { return m_window; }

    // -- Texts ------------------------------------------------------------------------------
    Texts updateTexts() const;
    QString title() const { return updateTexts().title; }
    QString message() const { return updateTexts().message; }
    QString primaryLabel() const { return updateTexts().primary.value_or(QString()); }
    QString secondaryLabel() const { return updateTexts().secondary.value_or(QString()); }
    QString progressLabel() const;
    QString currentVersionText() const;
    QString windowTitle() const;

    // Whether a member's check may start now; the tray's item follows it.
    bool canCheckForUpdates() const;

public slots:
    void checkForUpdates();
    // The update banner's two requests, through the panel model.
    void showUpdate() override;
    void restartToUpdate() override;
    // The window's two buttons; closing the window acts as the secondary one.
    void primaryUpdateAction();
    void secondaryUpdateAction();

public:
    void replyUpdateChoice(UpdateChoice choice);
    void showUpdateWindow();
    void closeUpdateWindow();

    // -- The framework's callbacks ----------------------------------------------------------
    void permissionRequested(std::function<void(UpdatePermission)> reply) override;
    void userCheckStarted(Handler cancellation) override;
    void updateFound(const UpdateFeedItem& item, const UpdateState& state,
                     ChoiceReply reply) override;
    void releaseNotesDownloaded(const QByteArray& data) override;
    void releaseNotesFailed(const UpdateError& error) override;
    void noUpdateFound(const UpdateError& error, Handler acknowledgement) override;
    void updaterFailed(const UpdateError& error, Handler acknowledgement) override;
    void downloadStarted(Handler cancellation) override;
    void expectedLengthReceived(quint64 bytes) override;
    void dataReceived(quint64 bytes) override;
    void extractionStarted() override;
    void extractionProgressed(double fraction) override;
    void readyToInstall(ChoiceReply reply) override;
    void installing(bool applicationTerminated, Handler retryTermination) override;
    void installedAndRelaunched(bool relaunched, Handler acknowledgement) override;
    void showInFocus() override;
    void installationDismissed() override;
    bool willInstallOnQuit(UpdateFramework& updater, const UpdateFeedItem& item,
                           Handler installNow) override;

protected:
    // The member closing the update window.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void phaseChanged();
    void versionChanged();
    void notesChanged();
    void criticalChanged();
    void progressChanged();
    void textsChanged();
    void progressLabelChanged();

private:
    void setPhase(Phase phase);
    void setVersion(QString version, QString build);
    void setNotes(QStringList notes);
    void setCritical(bool critical);
    void setProgress(double progress);
    void readFeedItem(const UpdateFeedItem& item);
    // A user-initiated check on behalf of a restart request: the flag lives exactly as long
    // as that check.
    void checkToRestart();
    void windowWillClose();
    void retire(QQuickWindow* window);
    void acknowledgeAndClose();
    static void call(Handler& handler);

    NotchModel& m_model;
    QQmlEngine& m_engine;
    const QJsonObject m_info;

    Phase m_phase;
    QString m_version;
    // The update's build version, named beside an equal display version.
    QString m_build;
    QStringList m_notes;
    bool m_critical = false;
    double m_progress = 0;
    std::unique_ptr<UpdateFramework> m_updater;
    QPointer<QQuickWindow> m_window;
    ChoiceReply m_choice;
    Handler m_cancel;
    Handler m_acknowledge;
    Handler m_restart;
    bool m_quiet = false;
    bool m_restartWhenFound = false;
    quint64 m_expected = 0;
    quint64 m_received = 0;
    // Closed windows waiting for deletion; they must go before the engine that made them.
    QList<QPointer<QQuickWindow>> m_closed;
};

} // namespace VorlaShell
