#pragma once

#include <QString>

#include <chrono>
#include <expected>

namespace VorlaShell {

// The program's private folder for the recording being made: "vorla-ai" in the member's runtime
// folder, which only the member can enter. Voice audio is written nowhere else.
class RecordingsFolder {
public:
    RecordingsFolder() = delete;

    static inline const QString name = QStringLiteral("vorla-ai");

    // The folder in the desktop's runtime folder; empty when there is none.
    static QString defaultPath();

    // Makes the folder at the absolute `path` with mode 0700 when it is missing (its parent must
    // exist), and refuses anything but a directory of the member's own: a link, a file, a folder
    // of another user. A folder of ours that others may enter is closed to them. Answers the
    // error number.
    static std::expected<void, int> prepare(const QString& path);

    // Deletes the recordings that a run ended without cleaning up (killed, or crashed) left in
    // the folder at `path`: only regular files named exactly as the recorder names them, owned
    // by the member, that no recorder holds locked, and, when `untouchedFor` is given, not
    // modified for that long. Answers how many went.
    static int removeLeftovers(const QString& path, std::chrono::seconds untouchedFor = {});
};

} // namespace VorlaShell
