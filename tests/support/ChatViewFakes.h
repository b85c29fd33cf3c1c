#pragma once

#include "ShellFakes.h"
#include "ShellModelFixture.h"

#include "chatview/ChatViewHost.h"
#include "chatview/WebChatState.h"
#include "model/NotchModel.h"

#include "FakeService.h"
#include "ScriptedChat.h"
#include "TestClock.h"

#include "config/Settings.h"
#include "session/StagingSession.h"

#include <QQuickItem>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <tuple>

namespace VorlaTest {

// The web chat as the chat views see it: state the test sets, calls it records. Parking
// goes through a real ChatViewHost.
class FakeChatPage final : public VorlaShell::WebChatState, public VorlaShell::WebChat {
public:
    using Appearance = std::tuple<NotchGeometry::ChatSize, VorlaShell::NotchBackground,
                                  VorlaShell::GlassAppearance>;

    VorlaShell::ChatViewHost host;
    QStringList calls;
    QList<bool> opens;
    QList<Control> controls;
    QList<Appearance> appearances;

    void setView(QQuickItem* view)
    {
        host.setWebView(view);
        m_webView = view;
        emit webViewChanged();
    }
    void setLoading(bool loading)
    {
        m_loading = loading;
        emit loadingChanged();
    }
    void setError(std::optional<QString> error)
    {
        m_error = std::move(error);
        emit errorChanged();
    }
    void setPath(const QString& path)
    {
        m_path = path;
        emit pathChanged();
    }
    void setBrowserAvailable(bool available)
    {
        m_browserAvailable = available;
        emit browserAvailableChanged();
    }

    QQuickItem* webView() const override { return m_webView; }
    bool loading() const override { return m_loading; }
    std::optional<QString> error() const override { return m_error; }
    QString path() const override { return m_path; }
    bool browserAvailable() const override { return m_browserAvailable; }

    void reload() override
    {
        calls.append(QStringLiteral("reload"));
        setError(std::nullopt);
        setLoading(true);
    }
    void park() override
    {
        calls.append(QStringLiteral("park"));
        host.park();
    }
    void open(bool focus) override
    {
        calls.append(QStringLiteral("open"));
        opens.append(focus);
    }
    void openControl(Control control) override
    {
        calls.append(QStringLiteral("openControl"));
        controls.append(control);
    }
    void updateAppearance(NotchGeometry::ChatSize size, VorlaShell::NotchBackground background,
                          VorlaShell::GlassAppearance glass) override
    {
        appearances.append({size, background, glass});
    }
    void load(VorlaCore::APIClient&, Done done) override
    {
        calls.append(QStringLiteral("load"));
        if (done)
            done();
    }
    void unload() override { calls.append(QStringLiteral("unload")); }
    void dismissOverlay(std::function<void(bool)> done) override { done(false); }
    bool hasModal() const override { return false; }
    VorlaShell::WebChatState* viewState() override { return this; }
    void showLoadFailure(std::function<void()>) override
    {
        calls.append(QStringLiteral("showLoadFailure"));
    }

private:
    QPointer<QQuickItem> m_webView;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_path = QStringLiteral("/agent");
    bool m_browserAvailable = false;
};

// The panel model with fake children and the fake chat page, its real session against the
// fake service.
struct ChatShell {
    // The member and the assistant the fake service knows.
    static inline const QByteArray& mePath = ShellModelFixture::mePath;
    static inline const QByteArray& agentsPath = ShellModelFixture::agentsPath;
    static inline const QByteArray& identityBody = ShellModelFixture::identityBody;
    static inline const QByteArray& agentsBody = ShellModelFixture::agentsBody;

    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeService service;
    TestClock clock;
    ScriptedChat chat;
    ShellLog log;
    FakeChatPage* page = nullptr;
    FakePanelRequests panel;
    int& focusCount = panel.composerFocuses;
    int& aboutCount = panel.abouts;
    std::unique_ptr<VorlaShell::NotchModel> model;

    ChatShell()
    {
        using VorlaShell::NotchModel;
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        auto chatPage = std::make_unique<FakeChatPage>();
        page = chatPage.get();
        NotchModel::Children children{std::make_unique<FakeRecorder>(log),
                                      std::make_unique<FakeNotifications>(log),
                                      std::move(chatPage),
                                      std::make_unique<FakeWebSignIn>(),
                                      std::make_unique<FakeVault>(log),
                                      std::make_unique<FakeGoogle>(log)};
        model = std::make_unique<NotchModel>(
            NotchModel::Environment{service.endpoint(),
                                    clock,
                                    settings,
                                    {},
                                    [this](const VorlaCore::Agent&) { return chat.factory()(); }},
            std::move(children));
        panel.model = model.get();
        model->setPanelRequests(&panel);
    }

    RorUdad::StagingSession& session() const { return model->session(); }

    // Signed in with a conversation of the assistant.
    bool connect()
    {
        QNetworkCookie cookie("skelvane.session", "value");
        cookie.setDomain(service.endpoint().host());
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(true);
        session().api().cookieStorage()->setCookies({cookie});
        session().open();
        return QTest::qWaitFor(
            [this] { return session().state() == RorUdad::StagingSession::State::Connected; },
            5000);
    }
    // The session ends in recovery because the service has no assistant for the member; the
    // service answers as before afterwards.
    bool recoverWithoutAssistant()
    {
        service.route("GET", agentsPath, ScriptedResponse::json(200, "[]"));
        const bool recovered = openUntilRecovery();
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        return recovered;
    }
    // The session ends in recovery because the service failed once.
    bool recoverFromFailure()
    {
        service.route("GET", mePath, ScriptedResponse::json(500, "{}"));
        const bool recovered = openUntilRecovery();
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody));
        return recovered;
    }
    bool openUntilRecovery()
    {
        session().open();
        return QTest::qWaitFor(
            [this] { return session().state() == RorUdad::StagingSession::State::Recovery; }, 5000);
    }
};

} // namespace VorlaTest
