#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace VorlaShell {

// What the update window shows: one stage of an update; a failure carries the framework's
// sentence, and an installation whether the program ends after it instead of starting again.
struct UpdatePhase {
    Q_GADGET

public:
    enum class Case {
        Failed,
        Checking,
        Available,
        Downloading,
        Preparing,
        Ready,
        Installing,
        UpToDate
    };
    Q_ENUM(Case)

    Case which = Case::Checking;
    QString failure;
    bool atQuit = false;

    UpdatePhase(Case c = Case::Checking) : which(c) {}
    static UpdatePhase failed(QString text)
    {
        UpdatePhase phase(Case::Failed);
        phase.failure = std::move(text);
        return phase;
    }
    static UpdatePhase installing(bool atQuit)
    {
        UpdatePhase phase(Case::Installing);
        phase.atQuit = atQuit;
        return phase;
    }
    bool operator==(const UpdatePhase&) const = default;
};

// The views name the stages as UpdatePhase.Checking and so on. A gadget's own element name would
// have to begin with a lower-case letter, so its enumeration is exported as a namespace's.
namespace UpdatePhaseNames {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(VorlaShell::UpdatePhase)
QML_NAMED_ELEMENT(UpdatePhase)
} // namespace UpdatePhaseNames

} // namespace VorlaShell
