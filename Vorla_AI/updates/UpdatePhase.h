#pragma once

#include <QObject>
#include <QString>

#include <utility>

namespace VorlaShell {

// What the update window shows: one stage of an update; a failure carries the framework's
// sentence.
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

    UpdatePhase(Case c = Case::Checking) : which(c) {}
    static UpdatePhase failed(QString text)
    {
        UpdatePhase phase(Case::Failed);
        phase.failure = std::move(text);
        return phase;
    }
    bool operator==(const UpdatePhase&) const = default;
};

} // namespace VorlaShell
