#pragma once

#include "model/CookieVault.h"
#include "model/GoogleSignInClient.h"
#include "model/NotchModel.h"
#include "model/Recorder.h"
#include "model/ReplyNotifier.h"
#include "model/SignInPage.h"
#include "model/WebChat.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointF>
#include <QStringList>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace VorlaTest {

// What the panel model asked of its children, kept by the test so that it outlives the model
// (and with it the fakes): a call that arrives after the model is gone is still observable.
struct ShellLog {
    // The recorder.
    VorlaShell::Recorder::Phase phase = VorlaShell::Recorder::Phase::Idle;
    // The recorder's running time and level.
    double seconds = 0;
    float level = 0;
    int starts = 0;
    int finishes = 0;
    int discards = 0;
    // The notifier.
    int authorizations = 0;
    QList<std::pair<QUuid, VorlaCore::ChatMessage>> posted;
    // The web chat.
    QList<const VorlaCore::APIClient*> loads;
    int unloads = 0;
    QList<bool> opens;
    QList<std::function<void(bool)>> overlayRequests;
    QList<std::function<void()>> loadFailures; // each with its retry
    int parks = 0;
    // What the page was told of the chat size and the appearance, in order.
    QList<std::tuple<NotchGeometry::ChatSize, VorlaShell::NotchBackground,
                     VorlaShell::GlassAppearance>>
        appearances;
    // Whether a popup or file panel of the page is open.
    bool modal = false;
    // The vault.
    QList<QNetworkCookie> stored; // what restore puts into the storage
    int restores = 0;
    QList<QList<QNetworkCookie>> saves;
    // The Google client.
    QList<std::pair<QString, QString>> configurations;
    QList<QWindow*> signInWindows;
    QList<VorlaShell::GoogleSignInClient::Done> signIns;
    int googleSignOuts = 0;
    // Every call in order, by name.
    QStringList calls;
};

class FakeRecorder final : public VorlaShell::Recorder {
public:
    explicit FakeRecorder(ShellLog& log) : m_log(log) {}
    Phase phase() const override { return m_log.phase; }
    double seconds() const override { return m_log.seconds; }
    float level() const override { return m_log.level; }
    void start() override
    {
        ++m_log.starts;
        m_log.calls.append(QStringLiteral("recorder.start"));
        if (m_log.phase == Phase::Idle)
            m_log.phase = Phase::Authorizing;
    }
    void finishRecording() override
    {
        ++m_log.finishes;
        m_log.calls.append(QStringLiteral("recorder.finish"));
        if (m_log.phase == Phase::Recording)
            m_log.phase = Phase::Processing;
        else
            discardRecording();
    }
    void discardRecording() override
    {
        ++m_log.discards;
        m_log.calls.append(QStringLiteral("recorder.discard"));
        m_log.phase = Phase::Idle;
    }

private:
    ShellLog& m_log;
};

class FakeNotifications final : public VorlaShell::ReplyNotifier {
public:
    explicit FakeNotifications(ShellLog& log) : m_log(log) {}
    void requestAuthorization() override
    {
        ++m_log.authorizations;
        m_log.calls.append(QStringLiteral("notifications.requestAuthorization"));
    }
    void postReply(const QUuid& agentId, const VorlaCore::ChatMessage& reply) override
    {
        m_log.posted.append({agentId, reply});
        m_log.calls.append(QStringLiteral("notifications.postReply"));
    }

private:
    ShellLog& m_log;
};

class FakeWebChat final : public VorlaShell::WebChat {
public:
    explicit FakeWebChat(ShellLog& log) : m_log(log) {}
    void load(VorlaCore::APIClient& api, Done done) override
    {
        m_log.loads.append(&api);
        m_log.calls.append(QStringLiteral("webChat.load"));
        if (done)
            done();
    }
    void unload() override
    {
        ++m_log.unloads;
        m_log.calls.append(QStringLiteral("webChat.unload"));
    }
    void open(bool focus) override
    {
        m_log.opens.append(focus);
        m_log.calls.append(QStringLiteral("webChat.open"));
    }
    void dismissOverlay(std::function<void(bool)> done) override
    {
        m_log.overlayRequests.append(std::move(done));
    }
    void showLoadFailure(std::function<void()> onRetry) override
    {
        m_log.loadFailures.append(std::move(onRetry));
        m_log.calls.append(QStringLiteral("webChat.showLoadFailure"));
    }
    void park() override
    {
        ++m_log.parks;
        m_log.calls.append(QStringLiteral("webChat.park"));
    }
    void updateAppearance(NotchGeometry::ChatSize size, VorlaShell::NotchBackground background,
                          VorlaShell::GlassAppearance glass) override
    {
        m_log.appearances.append({size, background, glass});
    }
    bool hasModal() const override { return m_log.modal; }
    // A page without views.
    VorlaShell::WebChatState* viewState() override { return nullptr; }

private:
    ShellLog& m_log;
};

class FakeWebSignIn final : public VorlaShell::SignInPage {};

class FakeVault final : public VorlaShell::CookieVault {
public:
    explicit FakeVault(ShellLog& log) : m_log(log) {}
    void restore(VorlaCore::CookieStorage* storage) override
    {
        ++m_log.restores;
        m_log.calls.append(QStringLiteral("vault.restore"));
        if (storage)
            storage->setCookies(m_log.stored);
    }
    void save(VorlaCore::CookieStorage* storage) override
    {
        m_log.saves.append(storage ? storage->cookies() : QList<QNetworkCookie>());
        m_log.calls.append(QStringLiteral("vault.save"));
    }

private:
    ShellLog& m_log;
};

class FakeGoogle final : public VorlaShell::GoogleSignInClient {
public:
    explicit FakeGoogle(ShellLog& log) : m_log(log) {}
    void configure(const QString& clientId, const QString& serverClientId) override
    {
        m_log.configurations.append({clientId, serverClientId});
    }
    void signIn(QWindow* window, Done done) override
    {
        m_log.signInWindows.append(window);
        m_log.signIns.append(std::move(done));
    }
    void signOut() override { ++m_log.googleSignOuts; }

private:
    ShellLog& m_log;
};

// The panel as the model's requests reach it, each request recorded. With `model` set, a
// presentation is written back into it, as the panel controller does.
class FakePanelRequests final : public VorlaShell::PanelRequests {
public:
    using Presentation = VorlaShell::NotchModel::Presentation;

    explicit FakePanelRequests(VorlaShell::NotchModel* writesBackTo = nullptr) : model(writesBackTo)
    {
    }

    VorlaShell::NotchModel* model = nullptr;
    // The window a sign-in presents from.
    QWindow* window = nullptr;
    // Makes the tour's window; none without it.
    std::function<QWindow*(VorlaShell::NotchModel&, VorlaShell::Onboarding&)> makeTourWindow;
    // Fades the tour's window; without it the window is only recorded.
    std::function<void(QWindow*)> fadeTourWindow;

    QList<Presentation> presented;
    int composerFocuses = 0;
    int abouts = 0;
    int appearances = 0;
    QList<QPointF> dragBegins;
    QList<QPointF> dragUpdates;
    QList<QPointF> dragEnds;
    QList<QWindow*> faded;
    QList<QWindow*> broughtToFront;

    void present(Presentation presentation) override
    {
        presented.append(presentation);
        if (model)
            model->setPresentation(presentation);
    }
    QWindow* signInWindow() override { return window; }
    void bringToFront(QWindow* front) override { broughtToFront.append(front); }
    void focusComposer() override { ++composerFocuses; }
    void showAbout() override { ++abouts; }
    void showAppearance() override { ++appearances; }
    void beginDockDrag(const QPointF& point) override { dragBegins.append(point); }
    void updateDockDrag(const QPointF& point) override { dragUpdates.append(point); }
    void endDockDrag(const QPointF& point) override { dragEnds.append(point); }
    // Shows the window as the panel controller does.
    QWindow* showOnboardingWindow(VorlaShell::NotchModel& tourModel,
                                  VorlaShell::Onboarding& tour) override
    {
        QWindow* tourWindow = makeTourWindow ? makeTourWindow(tourModel, tour) : nullptr;
        if (tourWindow) {
            tourWindow->show();
            tourWindow->raise();
            tourWindow->requestActivate();
        }
        return tourWindow;
    }
    void fadeOnboardingWindow(QWindow* tourWindow) override
    {
        faded.append(tourWindow);
        if (fadeTourWindow)
            fadeTourWindow(tourWindow);
    }
};

// The panel model's children, every one a fake reporting to `log`.
inline VorlaShell::NotchModel::Children fakeChildren(ShellLog& log)
{
    return {std::make_unique<FakeRecorder>(log), std::make_unique<FakeNotifications>(log),
            std::make_unique<FakeWebChat>(log),  std::make_unique<FakeWebSignIn>(),
            std::make_unique<FakeVault>(log),    std::make_unique<FakeGoogle>(log)};
}

} // namespace VorlaTest
