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
        VorlaShell::NotchModel::Children children = fakeChildren(log);
        model = std::make_unique<VorlaShell::NotchModel>(
            VorlaShell::NotchModel::Environment{service.endpoint(), clock, settings, QJsonObject()},
            std::move(children));
    }
};

} // namespace VorlaTest
