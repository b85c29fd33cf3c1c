#pragma once

#include "ShellFakes.h"

#include "FakeDesktop.h"
#include "FakeService.h"
#include "ScriptedChat.h"
#include "TestClock.h"

#include "config/Settings.h"
#include "conversation/LiveConversation.h"
#include "model/NotchModel.h"
#include "session/StagingSession.h"

#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace VorlaTest {

// A signed-out panel model over fake children, the desktop's accessibility settings as the test
// sets them, and its real session against the fake service, which knows the member and one
// assistant.
struct ShellModelFixture {
    static inline const QByteArray mePath = "/api/v1/me";
    static inline const QByteArray agentsPath = "/api/v1/agents";
    static inline const QByteArray identityBody =
        R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
        R"("activeOrganization":{"id":"org_01","name":"Engines"}})";
    static inline const QByteArray agentsBody =
        R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant",)"
        R"("runtime":"assistant","createdByCurrentUser":true}])";
    static inline const QByteArray historyPath =
        "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat/history";

    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeService service;
    TestClock clock;
    ScriptedChat chat;
    FakeAccessibilitySettings accessibility;
    ShellLog log;
    std::unique_ptr<VorlaShell::NotchModel> model;

    ShellModelFixture()
    {
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        service.route("GET", historyPath, ScriptedResponse::json(200, R"({"messages":[]})"));
        VorlaShell::NotchModel::Children children = fakeChildren(log);
        model = std::make_unique<VorlaShell::NotchModel>(
            VorlaShell::NotchModel::Environment{
                .endpoint = service.endpoint(),
                .clock = clock,
                .settings = settings,
                .info = QJsonObject(),
                .socketFactory = [this](const VorlaCore::Agent&) { return chat.factory()(); },
                .accessibility = &accessibility},
            std::move(children));
    }

    // Signed in, with the assistant's conversation connected to the chat service.
    bool connect()
    {
        QNetworkCookie cookie("skelvane.session", "value");
        cookie.setDomain(service.endpoint().host());
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(true);
        RorUdad::StagingSession& session = model->session();
        session.api().cookieStorage()->setCookies({cookie});
        session.open();
        if (!QTest::qWaitFor([&session] { return session.conversation() != nullptr; }, 5000))
            return false;
        chat.sendsReady();
        return QTest::qWaitFor(
            [&session] {
                return session.conversation()->connection() ==
                       RorUdad::LiveConversation::Connection::Connected;
            },
            5000);
    }
};

} // namespace VorlaTest
