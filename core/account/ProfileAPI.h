#pragma once

#include "account/ProblemError.h"
#include "api/APIClient.h"
#include "api/APIPath.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace VorlaCore {

// The profile and usage paths and the request whose failures carry the service's problem
// detail. The library sends none of these requests itself; callers combine the pieces.
// The workspace list and set-active paths are AccountAPI's.
struct ProfileAPI final {
    ProfileAPI() = delete;

    static const APIPath profilePath;
    static const APIPath profileTimezonePath;
    static const APIPath updateUserPath;
    // "/api/v1/agents/" + the agent's lower-case UUID text + "/usage".
    static APIPath usagePath(const QUuid& agent);

    // One request. The JSON object wins over the raw body when both are given; an empty
    // query leaves the URL without "?".
    struct Request {
        QByteArray method = "GET";
        APIPath path;
        std::optional<QJsonObject> json = std::nullopt;
        std::optional<QByteArray> body = std::nullopt;
        QueryItems query = {};
    };

    using BodyCallback = std::function<void(ProblemResult<QByteArray>)>;
    template <typename T>
    using ResultCallback = std::function<void(ProblemResult<T>)>;

    // The headers, in order: "Origin", "Accept", and "Content-Type" only with a body. Answers
    // the 2xx body, possibly empty; any other status is a ProblemError. A JSON body that
    // cannot be written is reported before this returns, and nothing is sent.
    [[nodiscard]] static RequestHandle problemSend(APIClient& client, const Request& request,
                                                   BodyCallback done);

    // problemSend without a raw body, its 2xx body decoded as T; an empty body does not decode.
    template <typename T>
    [[nodiscard]] static RequestHandle
    problemDecode(APIClient& client, QByteArray method, const APIPath& path,
                  std::optional<QJsonObject> json, QueryItems query, ResultCallback<T> done)
    {
        return problemSend(client,
                           {.method = std::move(method),
                            .path = path,
                            .json = std::move(json),
                            .query = std::move(query)},
                           [done = std::move(done)](ProblemResult<QByteArray> body) {
                               if (!body)
                                   return done(std::unexpected(std::move(body.error())));
                               Decoded<T> decoded = decodeBody<T>(*body);
                               if (!decoded)
                                   return done(std::unexpected(std::move(decoded.error())));
                               done(std::move(*decoded));
                           });
    }
};

} // namespace VorlaCore
