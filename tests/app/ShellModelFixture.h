#pragma once

#include "ShellFakes.h"

#include "FakeService.h"
#include "TestClock.h"

#include "config/Settings.h"
#include "model/NotchModel.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace VorlaTest {

// A signed-out panel model over fake children, for views that only read it or call its
// callbacks.
struct ShellModelFixture {
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeService service;
    TestClock clock;
    ShellLog log;
    std::unique_ptr<VorlaShell::NotchModel> model;

    ShellModelFixture()
    {
        VorlaShell::NotchModel::Children children{
            std::make_unique<FakeRecorder>(log), std::make_unique<FakeNotifications>(log),
            std::make_unique<FakeWebChat>(log),  std::make_unique<FakeWebSignIn>(),
            std::make_unique<FakeVault>(log),    std::make_unique<FakeGoogle>(log)};
        model = std::make_unique<VorlaShell::NotchModel>(
            VorlaShell::NotchModel::Environment{service.endpoint(), clock, settings, QJsonObject()},
            std::move(children));
    }
};

} // namespace VorlaTest
