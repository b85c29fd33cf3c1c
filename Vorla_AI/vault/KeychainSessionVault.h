#pragma once

#include "model/CookieVault.h"

namespace VorlaShell {

// The panel model's vault: the session cookies in the desktop keyring through SessionVault.
// Restoring waits for the keyring at most SessionVault::restoreTimeLimit; every failure is
// silent and leaves the member signed out.
class KeychainSessionVault final : public CookieVault {
public:
    void restore(VorlaCore::CookieStorage* storage) override;
    void save(VorlaCore::CookieStorage* storage) override;
};

} // namespace VorlaShell
