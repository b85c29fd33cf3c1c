#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QWindow;

namespace VorlaShell {

// The native Google sign-in: yields a Google ID token for the service's social sign-in.
class GoogleSignInClient {
public:
    // A failure in the client's own error domain.
    struct Error {
        int code = 0;
        bool operator==(const Error&) const = default;
    };
    // The member closed the sign-in without finishing it.
    static constexpr int cancelledCode = -5;

    // A finished sign-in; a client may finish without an ID token.
    struct Result {
        std::optional<QString> idToken;
        bool operator==(const Result&) const = default;
    };
    using Done = std::function<void(std::expected<Result, Error>)>;

    virtual ~GoogleSignInClient() = default;

    virtual void configure(const QString& clientId, const QString& serverClientId) = 0;
    // Runs the sign-in presented from `window`; `done` is called once.
    virtual void signIn(QWindow* window, Done done) = 0;
    // Forgets the local Google sign-in.
    virtual void signOut() = 0;
};

} // namespace VorlaShell
