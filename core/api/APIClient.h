#pragma once

#include "api/APIPath.h"
#include "api/Endpoint.h"
#include "api/RequestBody.h"
#include "api/ServiceError.h"
#include "json/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace VorlaCore {

class CookieStorage;

using QueryItems = QList<std::pair<QString, std::optional<QString>>>;
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One call to the service, written with designated initialisers; only the path is required
// (every other member has a default, so -Wmissing-field-initializers stays quiet):
//
//     client.send({.method = "POST", .path = StagingAPI::signOutPath, .body = "{}"}, done);
struct APIRequest {
    QByteArray method = "GET";
    APIPath path;
    QStringList segments = {}; // each one exactly one path segment, whatever it holds
    QueryItems query = {};     // in order; none means no "?" at all
    std::optional<QByteArray> body = std::nullopt;
    // Sent after "Origin", "Accept" and "Content-Type"; a header of one of those names
    // replaces it in place ("Accept: */*" for a download).
    HeaderList headers = {};
    // For the whole transfer, redirects included; every call of the service takes 60 s.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // When set, an answer announcing or delivering more body bytes is aborted as soon as
    // that shows and fails with APIError::invalidResponse, whatever its status.
    std::optional<qint64> maxBodyBytes = std::nullopt;
};

// An HTTP answer: the status with the headers and the body.
struct Response {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
};

namespace detail {
class PendingCall;
}

// Owns one request in flight. Destroying or reassigning the handle aborts the request and
// drops its callback, so an owner that keeps its handles as members is never called after
// it is gone.
class RequestHandle {
public:
    RequestHandle() = default;
    explicit RequestHandle(detail::PendingCall* call);
    RequestHandle(RequestHandle&& other) noexcept : m_call(std::exchange(other.m_call, nullptr)) {}
    RequestHandle& operator=(RequestHandle&& other) noexcept;
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;
    ~RequestHandle() { abort(); }

    void abort();
    bool isRunning() const;

private:
    QPointer<QObject> m_call; // a detail::PendingCall
};

// The one HTTP client of the service: request builder, headers, the same-origin redirect
// rule, status mapping and the session-cookie snapshot. No retries, no cache.
class APIClient final : public QObject {
    Q_OBJECT
public:
    using BodyCallback = std::function<void(ServiceResult<QByteArray>)>;
    using ResponseCallback = std::function<void(ServiceResult<Response>)>;
    using DoneCallback = std::function<void(ServiceResult<void>)>;
    template <typename T>
    using ResultCallback = std::function<void(ServiceResult<T>)>;

    static constexpr int maxRedirects = 16;

    // Production passes Endpoint::service(); there is no default, so a client never reaches
    // the real service by omission.
    explicit APIClient(Endpoint endpoint, QObject* parent = nullptr);
    ~APIClient() override;

    const Endpoint& endpoint() const { return m_endpoint; }
    QNetworkAccessManager* networkAccessManager() const { return m_network; }
    CookieStorage* cookieStorage() const { return m_cookies; }

    // The network request that `request` is sent as: its URL, the 60 s time-out and its
    // headers. Method and body stay with `request`. For callers that open other kinds of
    // connection to the service, such as the chat WebSocket.
    QNetworkRequest networkRequest(const APIRequest& request) const;

    // Answers the body of a 2xx answer; every other status is mapped to an APIError.
    [[nodiscard]] RequestHandle send(const APIRequest& request, BodyCallback done);
    // As send, answering the 2xx status and headers with the body.
    [[nodiscard]] RequestHandle perform(const APIRequest& request, ResponseCallback done);
    // For callers that map statuses themselves: every HTTP answer, whatever its status,
    // comes back with its headers and body, after the session-cookie snapshot. Fails only
    // with a TransportError when no HTTP answer arrived.
    [[nodiscard]] RequestHandle performUnmapped(const APIRequest& request, ResponseCallback done);

    // The typed read: the 2xx body decoded as T (a wire type, a QList of them, or an
    // optional, which a JSON null leaves empty).
    template <typename T>
    [[nodiscard]] RequestHandle get(const APIRequest& request, ResultCallback<T> done)
    {
        return send(request, [done = std::move(done)](ServiceResult<QByteArray> body) {
            if (!body)
                return done(std::unexpected(std::move(body.error())));
            done(decodedResult(decodeBody<T>(*body)));
        });
    }

    // The JSON object as the body ("Content-Type: application/json"), no query, the 2xx answer
    // decoded as T. An object holding a number JSON cannot write (NaN, infinity) fails at
    // once as DataCorrupted, and nothing is sent.
    template <typename T>
    [[nodiscard]] RequestHandle sendJSON(const APIPath& path, const QByteArray& method,
                                         const QJsonObject& body, const QStringList& segments,
                                         ResultCallback<T> done)
    {
        auto json = requestBody(body, std::nullopt);
        if (!json) {
            done(std::unexpected(
                DecodeError{DecodeError::Kind::DataCorrupted, {}, json.error().detail}));
            return {};
        }
        return get<T>({.method = method, .path = path, .segments = segments, .body = *json},
                      std::move(done));
    }

    // Deletes every cookie of the storage, then takes a snapshot.
    void clearSession();

signals:
    // The session cookies changed since the last snapshot (the first snapshot always counts).
    // The listener reads them from cookieStorage().
    void sessionDidChange();

private:
    friend class detail::PendingCall;

    struct SessionCookie {
        QByteArray name;
        QByteArray value;
        QString domain;
        QString path;
        std::optional<QDateTime> expires;
        bool secure = false;
        bool httpOnly = false;
        bool operator==(const SessionCookie&) const = default;
    };

    // A decode failure that a type's own check raised is the APIError it stands for.
    template <typename T>
    static ServiceResult<T> decodedResult(Decoded<T>&& decoded)
    {
        if (decoded)
            return std::move(*decoded);
        if (decoded.error().kind == DecodeError::Kind::InvalidResponse)
            return std::unexpected(APIError::invalidResponse());
        return std::unexpected(std::move(decoded.error()));
    }

    // The status and body of an answer mapped to success or an APIError.
    static std::optional<APIError> mappedStatus(int status, const QByteArray& body);

    void noteSessionCookies();
    QList<SessionCookie> sessionCookieSnapshot() const;

    Endpoint m_endpoint;
    QNetworkAccessManager* m_network;
    CookieStorage* m_cookies;
    std::optional<QList<SessionCookie>> m_lastSessionCookies;
};

} // namespace VorlaCore
