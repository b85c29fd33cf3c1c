#pragma once

#include <QString>

#include <chrono>

namespace VorlaCore {
class CookieStorage;
}

namespace VorlaShell {

// Keeps the member's session cookies between runs in one item of the desktop keyring. A
// namespace of static members: its only state is the item, shared by the whole process and
// used from the main thread.
class SessionVault {
public:
    SessionVault() = delete;

    // The item's account; its service is serviceName().
    static inline const QString account = QStringLiteral("session-cookies");
    // How long restore() waits for the keyring before the program starts signed out.
    static constexpr std::chrono::milliseconds restoreTimeLimit{2000};

    // "ai.vorla.desktop." followed by the environment name, so that builds of different
    // environments keep separate items. Computed once.
    static const QString& serviceName();

    // Replaces the item with the session cookies that `from` holds now, or deletes it when
    // there are none. Never fails visibly; a save made while another is being written waits,
    // and is replaced by any later one.
    static void save(const VorlaCore::CookieStorage* from);

    // Puts the stored session cookies into `into`, one by one, replacing cookies of the same
    // name, domain and path; with no storage the item is read and nothing is set. Waits for
    // the keyring at most restoreTimeLimit. Never fails visibly, never writes the item.
    static void restore(VorlaCore::CookieStorage* into);
};

} // namespace VorlaShell
