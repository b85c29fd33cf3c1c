/*
 * Sends account requests through the client and turns each outcome into one callback. The sign-up,
 * verification and code-sending calls build a JSON object and hand it to the shared request
 * method, which writes the body, adds the optional idempotency key and sorts the answer by status.
 * Those three need no response body, so an adapter drops it and passes on success or the failure.
 */
#include "account/AccountAPI.h"

#include "api/RequestBody.h"
#include "api/SsoProblems.h"

namespace VorlaCore {

using namespace literals;

const APIPath AccountAPI::signUpPath = "/api/auth/sign-up/email"_path;
const APIPath AccountAPI::verifyEmailPath = "/api/auth/email-otp/verify-email"_path;
const APIPath AccountAPI::sendVerificationCodePath =
    "/api/auth/email-otp/send-verification-otp"_path;
const APIPath AccountAPI::passwordResetPath = "/api/auth/request-password-reset"_path;
const APIPath AccountAPI::sessionPath = "/api/auth/get-session"_path;
const APIPath AccountAPI::organizationOnboardingPath =
    "/api/v1/signup/organization-onboarding"_path;
const APIPath AccountAPI::organizationOnboardingCompletePath =
    "/api/v1/signup/organization-onboarding/complete"_path;
const APIPath AccountAPI::deactivatedMembershipPath = "/api/v1/me/deactivated-membership"_path;
const APIPath AccountAPI::newWorkspacePath = "/api/v1/me/deactivated-membership/new-workspace"_path;
const APIPath AccountAPI::organizationListPath = "/api/auth/organization/list"_path;
const APIPath AccountAPI::setActiveOrganizationPath = "/api/auth/organization/set-active"_path;

const QSet<QString>& AccountAPI::ssoRequiredProblems()
{
    // The qualifier matters: an unqualified call would find this member first and recurse without
    // end.
    return VorlaCore::ssoRequiredProblems();
}

// The answer callback captures only `done`, so `request` is read entirely before this returns and
// may be a temporary, as it is in the calls below.
RequestHandle AccountAPI::accountRequest(APIClient& client, const Request& request,
                                         BodyCallback done)
{
    auto body = requestBody(request.json, request.body);
    if (!body) {
        // Here `done` runs inside the call, before the caller has received the handle, so it must
        // not rely on a stored one. The handle returned afterwards is a default one with no
        // request behind it.
        done(std::unexpected(std::move(body.error())));
        return {};
    }
    HeaderList headers;
    if (request.idempotencyKey)
        headers.append(std::pair(idempotencyKeyHeader, request.idempotencyKey->toUtf8()));
    const APIRequest built{.method = request.method,
                           .path = request.path,
                           .body = std::move(*body),
                           .headers = headers};
    return client.performUnmapped(built, [done = std::move(done)](ServiceResult<Response> answer) {
        // The client has taken the cookie snapshot by now whenever an answer arrived.
        if (!answer) {
            // The client's error is a variant; whichever alternative it holds is wrapped as an
            // AccountFailure, so callers handle one failure type.
            return std::visit(
                [&done](auto&& error) { done(std::unexpected(AccountFailure(std::move(error)))); },
                std::move(answer.error()));
        }
        // Only 200 to 299 succeed: a 204 passes on its body even if empty, while a 304 becomes an
        // error below.
        if (answer->status >= 200 && answer->status <= 299)
            return done(std::move(answer->body));
        // The body goes along with the status, so the error can carry what the service said and
        // not just the number.
        done(std::unexpected(AccountRequestError::fromResponse(answer->status, answer->body)));
    });
}

namespace {

// Adapts a callback that wants no body to the one accountRequest takes: a failure passes through
// unchanged, and a success becomes an empty result without the body being looked at.
AccountAPI::BodyCallback ignoringBody(AccountAPI::DoneCallback done)
{
    return [done = std::move(done)](AccountResult<QByteArray> body) {
        if (!body)
            return done(std::unexpected(std::move(body.error())));
        done({});
    };
}

} // namespace

RequestHandle AccountAPI::signUp(APIClient& client, const QString& email, const QString& name,
                                 const QString& password, DoneCallback done)
{
    return accountRequest(client,
                          {.method = "POST",
                           .path = signUpPath,
                           .json = QJsonObject{{QStringLiteral("email"), email},
                                               {QStringLiteral("name"), name},
                                               {QStringLiteral("password"), password}}},
                          ignoringBody(std::move(done)));
}

RequestHandle AccountAPI::verifyEmail(APIClient& client, const QString& email, const QString& otp,
                                      DoneCallback done)
{
    return accountRequest(
        client,
        {.method = "POST",
         .path = verifyEmailPath,
         .json = QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("otp"), otp}}},
        ignoringBody(std::move(done)));
}

RequestHandle AccountAPI::sendVerificationCode(APIClient& client, const QString& email,
                                               DoneCallback done)
{
    // The type is fixed, so this call can request only codes for e-mail verification.
    return accountRequest(
        client,
        {.method = "POST",
         .path = sendVerificationCodePath,
         .json = QJsonObject{{QStringLiteral("email"), email},
                             {QStringLiteral("type"), QStringLiteral("email-verification")}}},
        ignoringBody(std::move(done)));
}

} // namespace VorlaCore
