#pragma once

#include "account/AccountRequestError.h"
#include "api/APIClient.h"
#include "api/APIPath.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace VorlaCore {

// The request layer of the account, sign-up and workspace-onboarding features. Requests go
// through the client's session (cookies attached and stored, the redirect rule, the cookie
// snapshot after every answer), but statuses are not mapped to APIError: every non-2xx
// answer comes back as an AccountRequestError and the caller chooses the wording.
struct AccountAPI final {
    AccountAPI() = delete;

    static const APIPath signUpPath;
    static const APIPath verifyEmailPath;
    static const APIPath sendVerificationCodePath;
    static const APIPath passwordResetPath;
    static const APIPath sessionPath;
    static const APIPath organizationOnboardingPath;
    static const APIPath organizationOnboardingCompletePath;
    static const APIPath deactivatedMembershipPath;
    static const APIPath newWorkspacePath;
    static const APIPath organizationListPath;
    static const APIPath setActiveOrganizationPath;

    static inline const QString signupOnboardingRequiredProblem =
        QStringLiteral("urn:skelvane:problem:signup-onboarding-required");
    static inline const QString organizationContextRequiredProblem =
        QStringLiteral("urn:skelvane:problem:organization-context-required");
    static inline const QString membershipStaleProblem =
        QStringLiteral("urn:skelvane:problem:organization-membership-stale");
    static inline const QString emailNotVerifiedCode = QStringLiteral("EMAIL_NOT_VERIFIED");
    static inline const QByteArray idempotencyKeyHeader = QByteArrayLiteral("Idempotency-Key");

    // The problem types by which the service demands company single sign-on; the client
    // reads the same set.
    static const QSet<QString>& ssoRequiredProblems();

    // One request. The JSON object wins over the raw body when both are given.
    struct Request {
        QByteArray method = "GET";
        APIPath path;
        std::optional<QJsonObject> json = std::nullopt;
        std::optional<QByteArray> body = std::nullopt;
        std::optional<QString> idempotencyKey = std::nullopt;
    };

    using BodyCallback = std::function<void(AccountResult<QByteArray>)>;
    using DoneCallback = std::function<void(AccountResult<void>)>;
    template <typename T>
    using ResultCallback = std::function<void(AccountResult<T>)>;

    // The headers, in order: "Origin", "Accept", "Content-Type" only with a body, and
    // "Idempotency-Key" only with a key. Answers the 2xx body, possibly empty. A JSON body
    // that cannot be written is reported before this returns, and nothing is sent.
    [[nodiscard]] static RequestHandle accountRequest(APIClient& client, const Request& request,
                                                      BodyCallback done);

    // accountRequest with the 2xx body decoded as T; an empty body does not decode.
    template <typename T>
    [[nodiscard]] static RequestHandle
    accountRequestDecoding(APIClient& client, const Request& request, ResultCallback<T> done)
    {
        return accountRequest(client, request,
                              [done = std::move(done)](AccountResult<QByteArray> body) {
                                  if (!body)
                                      return done(std::unexpected(std::move(body.error())));
                                  Decoded<T> decoded = decodeBody<T>(*body);
                                  if (!decoded)
                                      return done(std::unexpected(std::move(decoded.error())));
                                  done(std::move(*decoded));
                              });
    }

    // The e-mail requests of sign-up and verification. Arguments are sent exactly as given
    // (trimming and lower-casing are the caller's); any 2xx succeeds, whatever its body.
    [[nodiscard]] static RequestHandle signUp(APIClient& client, const QString& email,
                                              const QString& name, const QString& password,
                                              DoneCallback done);
    [[nodiscard]] static RequestHandle verifyEmail(APIClient& client, const QString& email,
                                                   const QString& otp, DoneCallback done);
    [[nodiscard]] static RequestHandle sendVerificationCode(APIClient& client, const QString& email,
                                                            DoneCallback done);
};

} // namespace VorlaCore
