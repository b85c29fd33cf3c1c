#include "api/APIClient.h"

#include "account/SsoProblems.h"
#include "api/CookieStorage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>

namespace VorlaCore {

// ---------------------------------------------------------------------------------------
// Endpoint

Endpoint Endpoint::fromOrigin(const QUrl& origin)
{
    return Endpoint{origin.scheme(), origin.host(), origin.port()};
}

int Endpoint::effectivePort() const
{
    if (port != -1)
        return port;
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

QString Endpoint::originText() const
{
    QString text = scheme + QStringLiteral("://") + host;
    if (port != -1)
        text += u':' + QString::number(port);
    return text;
}

bool Endpoint::allowsRedirect(const QUrl& target) const
{
    // Only the endpoint itself: same scheme (https for the service), same host, same port
    // (absent or 443 for the service).
    if (!target.isValid() || target.scheme() != scheme || target.host() != host)
        return false;
    const int targetPort =
        target.port(-1) == -1 ? Endpoint{target.scheme(), {}, -1}.effectivePort() : target.port();
    return targetPort == effectivePort();
}

QByteArray Response::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// PendingCall: one request with the redirects it follows, until its callback runs.

namespace detail {

class PendingCall final : public QObject {
public:
    PendingCall(APIClient* client, Request request, APIClient::ResponseCallback done)
        : QObject(client), m_client(client), m_request(std::move(request)), m_done(std::move(done))
    {
    }

    void start() { issue(); }

    void abort()
    {
        m_done = nullptr;
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        deleteLater();
    }

    bool isRunning() const { return static_cast<bool>(m_done); }

private:
    void issue()
    {
        QNetworkAccessManager* nam = m_client->session();
        if (m_request.body)
            m_reply = nam->sendCustomRequest(m_request.request, m_request.method, *m_request.body);
        else
            m_reply = nam->sendCustomRequest(m_request.request, m_request.method);
        connect(m_reply, &QNetworkReply::finished, this, &PendingCall::finished);
    }

    void finished()
    {
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->deleteLater();

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Qt reports 4xx and 5xx as errors too; only failures below the HTTP layer (codes
        // 1 to 199) mean that no answer arrived.
        const bool transportFailure =
            error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        if (!statusAttribute.isValid() || transportFailure) {
            // Qt cancels a request whose transfer time-out ran out; our own aborts never
            // reach this point, so a cancellation here is the time-out.
            if (error == QNetworkReply::OperationCanceledError)
                return deliver(std::unexpected(
                    TransportError{QNetworkReply::TimeoutError, reply->errorString()}));
            if (error != QNetworkReply::NoError)
                return deliver(std::unexpected(TransportError{error, reply->errorString()}));
            m_client->noteSessionCookies();
            return deliver(std::unexpected(APIError::invalidResponse()));
        }

        const int status = statusAttribute.toInt();
        if (status >= 300 && status < 400 && followRedirect(reply, status))
            return;
        if (m_redirects > APIClient::maxRedirects)
            return deliver(std::unexpected(TransportError{QNetworkReply::TooManyRedirectsError,
                                                          QStringLiteral("too many redirects")}));

        Response response{reply->readAll(), status, reply->rawHeaderPairs()};
        if (auto failure = m_client->validateResponse(response.body, status))
            return deliver(std::unexpected(std::move(*failure)));
        deliver(std::move(response));
    }

    // Follows a redirect the endpoint allows, as the platform's URL loader would: 307 and
    // 308 keep method and body, 303 and a POST answered 301 or 302 become a bodiless GET.
    bool followRedirect(QNetworkReply* reply, int status)
    {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty())
            return false;
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        if (!m_client->endpoint().allowsRedirect(target) || ++m_redirects > APIClient::maxRedirects)
            return false;

        const bool toGet = (status == 303 && m_request.method != "HEAD") ||
                           ((status == 301 || status == 302) && m_request.method == "POST");
        if (toGet) {
            m_request.method = "GET";
            m_request.body.reset();
            m_request.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        }
        m_request.request.setUrl(target);
        issue();
        return true;
    }

    void deliver(ServiceResult<Response> result)
    {
        auto done = std::exchange(m_done, nullptr);
        deleteLater();
        if (done)
            done(std::move(result));
    }

    APIClient* m_client;
    Request m_request;
    APIClient::ResponseCallback m_done;
    QNetworkReply* m_reply = nullptr;
    int m_redirects = 0;
};

} // namespace detail

RequestHandle::RequestHandle(detail::PendingCall* call) : m_call(call) {}

RequestHandle& RequestHandle::operator=(RequestHandle&& other) noexcept
{
    if (this != &other) {
        abort();
        m_call = std::exchange(other.m_call, nullptr);
    }
    return *this;
}

void RequestHandle::abort()
{
    if (m_call)
        static_cast<detail::PendingCall*>(m_call.data())->abort();
    m_call = nullptr;
}

bool RequestHandle::isRunning() const
{
    return m_call && static_cast<const detail::PendingCall*>(m_call.data())->isRunning();
}

// ---------------------------------------------------------------------------------------
// APIClient

namespace {

// What stays literal in one path segment: unreserved characters and the sub-delimiters,
// ":" and "@". Everything else, "/", "?", "#" and "%" included, is percent-encoded.
QByteArray encodeSegment(const QString& segment)
{
    return QUrl::toPercentEncoding(segment, "!$&'()*+,=:@");
}

} // namespace

APIClient::APIClient(Endpoint endpoint, QObject* parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_session(new QNetworkAccessManager(this)),
      m_cookies(new CookieStorage(this))
{
    m_session->setCookieJar(m_cookies);
    m_cookies->setParent(this); // setCookieJar takes the jar; keep it owned by the client
    // Redirects are followed by hand so that a refused one reaches the caller as its 3xx.
    m_session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session->setCache(nullptr);
}

APIClient::~APIClient() = default;

Request APIClient::makeRequest(const QString& path, const QByteArray& method,
                               const std::optional<QByteArray>& body, const QueryItems& query,
                               const QStringList& segments) const
{
    QUrl url;
    if (path.startsWith(u'/')) {
        url.setScheme(m_endpoint.scheme);
        url.setHost(m_endpoint.host);
        url.setPort(m_endpoint.port);
        url.setPath(path, QUrl::DecodedMode);
        if (!segments.isEmpty()) {
            QByteArray encoded = url.path(QUrl::FullyEncoded).toUtf8();
            for (const QString& segment : segments)
                encoded += '/' + encodeSegment(segment);
            url.setPath(QString::fromLatin1(encoded), QUrl::StrictMode);
        }
        if (!query.isEmpty()) {
            // Percent-encode every reserved character of names and values, "+" included,
            // which servers would otherwise read as a space.
            QByteArray encoded;
            for (const auto& [name, value] : query) {
                if (!encoded.isEmpty())
                    encoded += '&';
                encoded += QUrl::toPercentEncoding(name);
                if (value)
                    encoded += '=' + QUrl::toPercentEncoding(*value);
            }
            url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
        }
    }
    // A path without its leading "/" leaves the URL empty: the request then fails to start
    // rather than going to a wrong address.

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Origin", m_endpoint.originText().toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (body)
        request.setRawHeader("Content-Type", "application/json");
    return Request{std::move(request), method, body};
}

RequestHandle APIClient::send(const QString& path, const QByteArray& method,
                              const std::optional<QByteArray>& body, const QueryItems& query,
                              const QStringList& segments, BodyCallback done)
{
    return perform(makeRequest(path, method, body, query, segments),
                   [done = std::move(done)](ServiceResult<Response> response) {
                       if (!response)
                           return done(std::unexpected(std::move(response.error())));
                       done(std::move(response->body));
                   });
}

RequestHandle APIClient::perform(const Request& request, ResponseCallback done)
{
    auto* call = new detail::PendingCall(this, request, std::move(done));
    call->start();
    return RequestHandle(call);
}

std::optional<APIError> APIClient::validateResponse(const QByteArray& body, int status)
{
    noteSessionCookies();
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 401)
        return APIError::signedOut();

    // The strict reader: only an object or an array at the top level counts as JSON.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    if (status == 403) {
        const QJsonValue type = object.value(QLatin1StringView("type"));
        if (type.isString() && ssoRequiredProblems().contains(type.toString()))
            return APIError::ssoRequired();
        return APIError::forbidden();
    }
    // "error" wins over "code" whenever it is present, even when it is unusable.
    const QJsonValue candidate = object.contains(QLatin1StringView("error"))
                                     ? object.value(QLatin1StringView("error"))
                                     : object.value(QLatin1StringView("code"));
    if (candidate.isString()) {
        const auto& texts = APIError::errorCodeTexts();
        if (auto it = texts.constFind(candidate.toString()); it != texts.constEnd())
            return APIError::operation(*it);
    }
    return APIError::unavailable(status);
}

// ---------------------------------------------------------------------------------------
// Session cookies

QList<APIClient::SessionCookie> APIClient::sessionCookieSnapshot() const
{
    QList<SessionCookie> snapshot;
    for (const QNetworkCookie& cookie : m_cookies->cookies()) {
        if (cookie.domain() != m_endpoint.host || !cookie.isSecure() ||
            !cookie.name().contains("skelvane"))
            continue;
        const QDateTime expiry = cookie.expirationDate();
        snapshot.append(
            SessionCookie{cookie.name(), cookie.value(), cookie.domain(), cookie.path(),
                          expiry.isValid() ? std::optional(expiry.toUTC()) : std::nullopt,
                          cookie.isSecure(), cookie.isHttpOnly()});
    }
    std::sort(snapshot.begin(), snapshot.end(), [](const SessionCookie& a, const SessionCookie& b) {
        if (a.name != b.name)
            return a.name < b.name;
        if (a.domain != b.domain)
            return a.domain < b.domain;
        return a.path < b.path;
    });
    return snapshot;
}

void APIClient::noteSessionCookies()
{
    QList<SessionCookie> snapshot = sessionCookieSnapshot();
    if (m_lastSessionCookies && *m_lastSessionCookies == snapshot)
        return;
    m_lastSessionCookies = std::move(snapshot);
    if (sessionDidChange)
        sessionDidChange();
}

void APIClient::clearSession()
{
    m_cookies->deleteAll();
    noteSessionCookies();
}

// ---------------------------------------------------------------------------------------
// Account calls

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray APIClient::googleSignInBody(const QString& idToken) const
{
    return compact(QJsonObject{
        {QStringLiteral("provider"), QStringLiteral("google")},
        {QStringLiteral("idToken"), QJsonObject{{QStringLiteral("token"), idToken}}},
        {QStringLiteral("disableRedirect"), true},
        {QStringLiteral("callbackURL"), callbackURL()},
    });
}

QByteArray APIClient::appleSignInBody(const QString& idToken, const QString& nonce,
                                      const std::optional<QString>& firstName,
                                      const std::optional<QString>& lastName) const
{
    QJsonObject token{{QStringLiteral("token"), idToken}, {QStringLiteral("nonce"), nonce}};
    if (firstName || lastName) {
        token.insert(QStringLiteral("user"),
                     QJsonObject{{QStringLiteral("name"),
                                  QJsonObject{
                                      {QStringLiteral("firstName"), firstName.value_or(QString())},
                                      {QStringLiteral("lastName"), lastName.value_or(QString())},
                                  }}});
    }
    return compact(QJsonObject{
        {QStringLiteral("provider"), QStringLiteral("apple")},
        {QStringLiteral("idToken"), token},
        {QStringLiteral("disableRedirect"), true},
        {QStringLiteral("callbackURL"), callbackURL()},
    });
}

QString APIClient::callbackURL() const
{
    return m_endpoint.originText() + QStringLiteral("/agent");
}

QByteArray APIClient::emailSignInBody(const QString& email, const QString& password)
{
    return compact(
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

RequestHandle APIClient::postSignIn(const QString& path, QByteArray body, DoneCallback done)
{
    // Any 2xx completes the sign-in; the cookies it set were seen while validating.
    return send(path, "POST", std::move(body), {}, {},
                [done = std::move(done)](ServiceResult<QByteArray> result) {
                    if (!result)
                        return done(std::unexpected(std::move(result.error())));
                    done({});
                });
}

RequestHandle APIClient::signInWithGoogle(const QString& idToken, DoneCallback done)
{
    return postSignIn(StagingAPI::socialSignInPath, googleSignInBody(idToken), std::move(done));
}

RequestHandle APIClient::signInWithApple(const QString& idToken, const QString& nonce,
                                         const std::optional<QString>& firstName,
                                         const std::optional<QString>& lastName, DoneCallback done)
{
    return postSignIn(StagingAPI::socialSignInPath,
                      appleSignInBody(idToken, nonce, firstName, lastName), std::move(done));
}

RequestHandle APIClient::signInWithEmail(const QString& email, const QString& password,
                                         DoneCallback done)
{
    return postSignIn(StagingAPI::emailSignInPath, emailSignInBody(email, password),
                      std::move(done));
}

RequestHandle APIClient::signOut(DoneCallback done)
{
    return send(StagingAPI::signOutPath, "POST", QByteArray("{}"), {}, {},
                [this, done = std::move(done)](ServiceResult<QByteArray> result) {
                    // 401 means the service holds no session any more: the member is signed
                    // out already, so the dead cookies go too.
                    const auto* api = result ? nullptr : std::get_if<APIError>(&result.error());
                    if (result || (api && api->kind() == APIError::Kind::SignedOut)) {
                        clearSession();
                        return done({});
                    }
                    done(std::unexpected(std::move(result.error())));
                });
}

} // namespace VorlaCore
