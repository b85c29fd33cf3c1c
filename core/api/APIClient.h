#pragma once

#include "api/APIError.h"
#include "api/StagingAPI.h"
#include "json/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

namespace VorlaCore {

class CookieStorage;

// Where a client sends its requests. Production uses the service origin; tests point a
// client at a fake service on the loopback address.
struct Endpoint {
    QString scheme;
    QString host;
    int port = -1; // -1: the scheme's default port

    static Endpoint fromOrigin(const QUrl& origin);
    static Endpoint service() { return fromOrigin(StagingAPI::origin()); }

    int effectivePort() const;
    // Scheme, "://", host and, when given, ":" and the port; no trailing slash.
    QString originText() const;
    // Whether a client of this endpoint may follow a redirect to `target`.
    bool allowsRedirect(const QUrl& target) const;
};

// A request that never got an HTTP answer: no connection, DNS, time-out, TLS refusal.
// Kept apart from APIError so callers can tell "the service said no" from "no answer".
struct TransportError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString detail; // for developers; never holds a body or a cookie

    bool isTimeout() const { return code == QNetworkReply::TimeoutError; }
};

// Every way a service call can fail: no answer, an answer that is an error, or an answer
// whose body does not decode as the expected type.
using ServiceError = std::variant<TransportError, APIError, DecodeError>;

template <typename T>
using ServiceResult = std::expected<T, ServiceError>;

// A built request: QNetworkRequest carries neither method nor body.
struct Request {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
};

// An answered request: the body with the HTTP status and headers.
struct Response {
    QByteArray body;
    int status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
};

using QueryItems = QList<std::pair<QString, std::optional<QString>>>;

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

    static constexpr int requestTimeoutMs = 60'000;
    static constexpr int maxRedirects = 16;

    explicit APIClient(Endpoint endpoint = Endpoint::service(), QObject* parent = nullptr);
    ~APIClient() override;

    const Endpoint& endpoint() const { return m_endpoint; }
    QNetworkAccessManager* session() const { return m_session; }
    CookieStorage* cookieStorage() const { return m_cookies; }

    // Called on the main thread whenever the session-cookie snapshot changes.
    std::function<void()> sessionDidChange;

    // Builds the request that `send` performs: the path (beginning with "/"), each extra
    // segment encoded as exactly one path segment, the query items in order, the headers
    // "Origin", "Accept" and, with a body, "Content-Type".
    Request makeRequest(const QString& path, const QByteArray& method,
                        const std::optional<QByteArray>& body = {}, const QueryItems& query = {},
                        const QStringList& segments = {}) const;

    // Builds and performs a request; answers the body of a 2xx response.
    [[nodiscard]] RequestHandle send(const QString& path, const QByteArray& method,
                                     const std::optional<QByteArray>& body, const QueryItems& query,
                                     const QStringList& segments, BodyCallback done);
    // Performs a request the caller built; answers the body with the status and headers.
    [[nodiscard]] RequestHandle perform(const Request& request, ResponseCallback done);

    // GET of a JSON resource decoded as T (a wire type, a QList of them, or an optional).
    template <typename T>
    [[nodiscard]] RequestHandle get(const QString& path, const QueryItems& query,
                                    const QStringList& segments,
                                    std::function<void(ServiceResult<T>)> done)
    {
        return send(path, "GET", std::nullopt, query, segments,
                    [done = std::move(done)](ServiceResult<QByteArray> body) {
                        if (!body)
                            return done(std::unexpected(std::move(body.error())));
                        done(decodedResult(decodeBody<T>(*body)));
                    });
    }
    template <typename T>
    [[nodiscard]] RequestHandle get(const QString& path, std::function<void(ServiceResult<T>)> done)
    {
        return get<T>(path, {}, {}, std::move(done));
    }

    [[nodiscard]] RequestHandle signInWithGoogle(const QString& idToken, DoneCallback done);
    [[nodiscard]] RequestHandle signInWithApple(const QString& idToken, const QString& nonce,
                                                const std::optional<QString>& firstName,
                                                const std::optional<QString>& lastName,
                                                DoneCallback done);
    [[nodiscard]] RequestHandle signInWithEmail(const QString& email, const QString& password,
                                                DoneCallback done);
    [[nodiscard]] RequestHandle signOut(DoneCallback done);

    // Takes the session-cookie snapshot; calls sessionDidChange when it differs from the last.
    void noteSessionCookies();
    // Deletes every cookie of the storage, then takes a snapshot.
    void clearSession();

    // The sign-in bodies, as sent. The callback URL is the origin followed by "/agent".
    QByteArray googleSignInBody(const QString& idToken) const;
    QByteArray appleSignInBody(const QString& idToken, const QString& nonce,
                               const std::optional<QString>& firstName,
                               const std::optional<QString>& lastName) const;
    static QByteArray emailSignInBody(const QString& email, const QString& password);

    // Maps an answered response to success or an APIError; takes the cookie snapshot first.
    std::optional<APIError> validateResponse(const QByteArray& body, int status);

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

    QString callbackURL() const;
    RequestHandle postSignIn(const QString& path, QByteArray body, DoneCallback done);
    QList<SessionCookie> sessionCookieSnapshot() const;

    Endpoint m_endpoint;
    QNetworkAccessManager* m_session;
    CookieStorage* m_cookies;
    std::optional<QList<SessionCookie>> m_lastSessionCookies;
};

} // namespace VorlaCore
