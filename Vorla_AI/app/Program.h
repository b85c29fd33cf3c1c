#pragma once

#include "api/Endpoint.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace VorlaShell {

class AppDelegate;

// What the test program sets apart from the program itself.
struct ProgramOptions {
    // None: the service this build names.
    std::optional<VorlaCore::Endpoint> endpoint;
    // The recorder's input device; empty: the desktop's default.
    QByteArray microphone;
    // Where recordings are made; empty: the recorder's own folder.
    QString recordings;
    // Runs once the application object exists and this is the one instance, before anything
    // of the program is made; false ends the program with status 1.
    std::function<bool()> prepare;
    // Runs when launching has finished.
    std::function<void(AppDelegate&)> launched;
};

// The whole program: the application object, one instance per session, the delegate with its
// children and the hot keys, the quit signals, and the teardown when the event loop quits.
// Returns the exit status.
int runProgram(int argc, char* argv[], const ProgramOptions& options = {});

} // namespace VorlaShell
