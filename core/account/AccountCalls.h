#pragma once

#include "api/APIClient.h"

#include <QString>

#include <optional>

namespace VorlaCore {

// The sign-ins and the sign-out. A sign-in succeeds by making the service set the session
// cookies, which the client's snapshot notices; any 2xx completes it, whatever the body.
// Values are sent exactly as given: nothing is trimmed or checked here.
struct AccountCalls final {
    AccountCalls() = delete;

    using DoneCallback = APIClient::DoneCallback;

    [[nodiscard]] static RequestHandle signInWithGoogle(APIClient& client, const QString& idToken,
                                                        DoneCallback done);
    // "user" is sent only when a first or a last name is given; a missing part is "".
    [[nodiscard]] static RequestHandle signInWithApple(APIClient& client, const QString& idToken,
                                                       const QString& nonce,
                                                       const std::optional<QString>& firstName,
                                                       const std::optional<QString>& lastName,
                                                       DoneCallback done);
    [[nodiscard]] static RequestHandle signInWithEmail(APIClient& client, const QString& email,
                                                       const QString& password, DoneCallback done);
    // Clears the client's cookies once the service has ended the session; a failure keeps them.
    [[nodiscard]] static RequestHandle signOut(APIClient& client, DoneCallback done);
};

} // namespace VorlaCore
