#pragma once

#include "model/NotchModel.h"
#include "updates/AppUpdates.h"

#include "FakeDesktop.h"
#include "FakeService.h"
#include "FakeUpdateFramework.h"
#include "ScriptedChat.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "api/CookieStorage.h"
#include "config/Settings.h"
#include "conversation/LiveConversation.h"

#include <QJsonObject>
#include <QNetworkCookie>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace VorlaTest {

// The panel model with fake children, the scripted update framework and the driver over both,
// its window made on the fixture's QML engine.
struct UpdatesFixture {
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeService service;
    TestClock clock;
    ScriptedChat chat;
    ShellLog log;
    FakePanelRequests panel;
    FakeUpdateFramework framework;
    FakeAccessibilitySettings accessibility;
    QJsonObject info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.2.0")},
                     {QStringLiteral("CFBundleVersion"), QStringLiteral("220")}};
    QQmlEngine engine;
    std::unique_ptr<VorlaShell::NotchModel> model;
    std::unique_ptr<VorlaShell::AppUpdates> updates;

    explicit UpdatesFixture(bool start = true)
    {
        using VorlaShell::NotchModel;
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200,
                                             R"({"user":{"id":"u","name":"Ada","email":"a@b.c"},)"
                                             R"("activeOrganization":{"id":"o","name":"E"}})"));
        service.route("GET", "/api/v1/agents",
                      ScriptedResponse::json(
                          200, R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"A",)"
                               R"("runtime":"assistant","createdByCurrentUser":true}])"));
        NotchModel::Children children = fakeChildren(log);
        model = std::make_unique<NotchModel>(
            NotchModel::Environment{service.endpoint(),
                                    clock,
                                    settings,
                                    {},
                                    [this](const VorlaCore::Agent&) { return chat.factory()(); },
                                    &accessibility},
            std::move(children));
        panel.model = model.get();
        model->setPanelRequests(&panel);
        if (start)
            create();
    }
    ~UpdatesFixture()
    {
        updates.reset();
        model.reset();
    }

    VorlaShell::AppUpdates& create(const VorlaShell::UpdateFrameworkFactory& factory = {})
    {
        updates = std::make_unique<VorlaShell::AppUpdates>(
            *model, engine, factory ? factory : framework.factory(), info);
        return *updates;
    }

    VorlaShell::AppUpdates& driver() const { return *updates; }
    bool windowOpen() const { return updates->window() && updates->window()->isVisible(); }

    // An unseen reply of the member's assistant: one unread message and its cue.
    bool unreadReply()
    {
        QNetworkCookie cookie("skelvane.session", "value");
        cookie.setDomain(service.endpoint().host());
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(true);
        model->session().api().cookieStorage()->setCookies({cookie});
        model->session().open();
        if (!QTest::qWaitFor(
                [this] {
                    return model->session().state() == RorUdad::StagingSession::State::Connected;
                },
                5000))
            return false;
        VorlaCore::ChatMessage reply;
        reply.id = QStringLiteral("m1");
        reply.direction = QStringLiteral("out");
        reply.text = QStringLiteral("Done.");
        model->session().conversation()->onReplyReady(reply);
        return model->unreadMessages() == 1;
    }
};

inline VorlaShell::UpdateFeedItem
feedItem(const QString& version = QStringLiteral("2.3.0"), bool critical = false,
         std::optional<QString> description = QStringLiteral("<ul><li>Faster replies</li></ul>"),
         const QString& build = QStringLiteral("230"))
{
    return {version, critical, std::move(description), build};
}

} // namespace VorlaTest
