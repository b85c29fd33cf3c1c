/*
 * Names the profile and usage paths and sends requests whose failures reach the callback as one
 * ProblemFailure. problemSend encodes the body, sends it, then sorts the answer by status; a 2xx
 * body is passed on undecoded.
 */
#include "account/ProfileAPI.h"

#include "api/RequestBody.h"
#include "api/StagingAPI.h"

namespace VorlaCore {

using namespace literals;

const APIPath ProfileAPI::profilePath = "/api/v1/profile"_path;
const APIPath ProfileAPI::profileTimezonePath = "/api/v1/profile/timezone"_path;
const APIPath ProfileAPI::updateUserPath = "/api/auth/update-user"_path;

APIPath ProfileAPI::usagePath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/usage");
}

RequestHandle ProfileAPI::problemSend(APIClient& client, const Request& request, BodyCallback done)
{
    auto body = requestBody(request.json, request.body);
    if (!body) {
        // Here done runs before the function returns, and the returned handle is empty, so a
        // callback must not count on the caller having stored a handle.
        done(std::unexpected(std::move(body.error())));
        return {};
    }
    const APIRequest built{.method = request.method,
                           .path = request.path,
                           .query = request.query,
                           .body = std::move(*body)};
    return client.performUnmapped(built, [done = std::move(done)](ServiceResult<Response> answer) {
        if (!answer) {
            // Rewraps whichever error is held; this compiles only while ProblemFailure can be
            // built from each alternative.
            return std::visit(
                [&done](auto&& error) { done(std::unexpected(ProblemFailure(std::move(error)))); },
                std::move(answer.error()));
        }
        if (answer->status >= 200 && answer->status <= 299)
            return done(std::move(answer->body));
        done(std::unexpected(ProblemError::fromResponse(answer->status, answer->body)));
    });
}

} // namespace VorlaCore
