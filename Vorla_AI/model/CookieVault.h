#pragma once

namespace VorlaCore {
class CookieStorage;
}

namespace VorlaShell {

// Keeps the member's session cookies between runs. Every failure is silent.
class CookieVault {
public:
    virtual ~CookieVault() = default;

    // Copies the stored session cookies into `storage` (when there is one).
    virtual void restore(VorlaCore::CookieStorage* storage) = 0;
    // Replaces the stored cookies with the session cookies `storage` holds now; none left
    // removes the stored item.
    virtual void save(VorlaCore::CookieStorage* storage) = 0;
};

} // namespace VorlaShell
