/*
 * Sends requests to one endpoint through Qt's network manager and reports each outcome to a
 * callback. networkRequest builds the URL and headers, and a PendingCall carries the request
 * through its redirects until it delivers once or is aborted. The public calls are layers: send
 * wraps perform, which adds status mapping to performUnmapped. The cookie storage is shared by all
 * calls of a client, and a snapshot of its session cookies is compared before an HTTP answer is
 * delivered, so sessionDidChange comes ahead of the callback.
 */
#include "api/APIClient.h"

#include "api/CookieStorage.h"
#include "api/SsoProblems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace VorlaCore {

namespace {

// Method, path and outcome of every finished request; never a body, cookie or query.
Q_LOGGING_CATEGORY(lcHttp, "ai.vorla.desktop.http", QtInfoMsg)

TransportError::Kind transportKind(QNetworkReply::NetworkError error)
{
    using Kind = TransportError::Kind;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Kind::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return Kind::ConnectionClosed;
    case QNetworkReply::HostNotFoundError:
        return Kind::HostNotFound;
    // Qt cancels a request whose transfer time-out ran out; our own aborts never reach a
    // callback, so a cancellation is the time-out.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return Kind::Timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::Tls;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return Kind::Proxy;
    case QNetworkReply::TooManyRedirectsError:
        return Kind::TooManyRedirects;
    // Errors without a kind of their own still differ in their text, since finished passes on Qt's
    // error string.
    default:
        return Kind::Other;
    }
}

const char* kindName(TransportError::Kind kind)
{
    using Kind = TransportError::Kind;
    switch (kind) {
    case Kind::ConnectionRefused:
        return "connection refused";
    case Kind::ConnectionClosed:
        return "connection closed";
    case Kind::HostNotFound:
        return "host not found";
    case Kind::Timeout:
        return "timed out";
    case Kind::Tls:
        return "TLS failure";
    case Kind::Proxy:
        return "proxy failure";
    case Kind::TooManyRedirects:
        return "too many redirects";
    case Kind::Other:
        // There is no default label, so a compiler can warn when a new kind is left out here.
        break;
    }
    return "transport failure";
}

// Whether the transfer broke below HTTP. Qt also names some answered statuses with errors
// (a 407 is ProxyAuthenticationRequiredError, below 200 like the real network errors), so
// those are answers, not failures.
bool brokeBelowHTTP(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied &&
           error != QNetworkReply::ProxyAuthenticationRequiredError;
}

// What stays literal in one path segment: unreserved characters, ":", "@" and the
// sub-delimiters but ";". Everything else, "/", "?", "#", "%" and ";" included, is
// percent-encoded.
QByteArray encodeSegment(const QString& segment)
{
    return QUrl::toPercentEncoding(segment, "!$&'()*+,=:@");
}

QByteArray logPath(const QNetworkRequest& request)
{
    return request.url().path(QUrl::FullyEncoded).toUtf8();
}

} // namespace

QByteArray Response::header(QByteArrayView name) const
{
    // The first match wins, so a header listed twice yields its first value.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// PendingCall: one request with the redirects it follows, until its callback runs. Every
// call of the client goes through it, mapped or not.

namespace detail {

// The call is running while m_done is set. It ends through deliver or abort; both clear m_done and
// schedule deletion, since either may run inside a signal or the callback itself.
class PendingCall final : public QObject {
public:
    // Members are initialised in declaration order, so m_path can be taken from the finished
    // m_request. Everything needed from the request is copied, so the caller's object may be a
    // temporary.
    PendingCall(APIClient* client, const APIRequest& request, APIClient::ResponseCallback done)
        : QObject(client), m_client(client), m_request(client->networkRequest(request)),
          m_method(request.method), m_body(request.body), m_maxBodyBytes(request.maxBodyBytes),
          m_path(logPath(m_request)), m_done(std::move(done))
    {
    }

    void start() { issue(); }

    void abort()
    {
        m_done = nullptr;
        // The reply is null when the callback itself drops its handle. Otherwise it is
        // disconnected first, because QNetworkReply::abort emits finished at once and would
        // re-enter this object.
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
    // Runs once for the first request and again for each redirect followed; every reply is new, so
    // its signals are connected again.
    void issue()
    {
        QNetworkAccessManager* network = m_client->networkAccessManager();
        if (m_body)
            m_reply = network->sendCustomRequest(m_request, m_method, *m_body);
        else
            m_reply = network->sendCustomRequest(m_request, m_method);
        connect(m_reply, &QNetworkReply::finished, this, &PendingCall::finished);
        // The headers may announce the size before any body arrives; readyRead catches a body that
        // grows past the limit without having announced it.
        if (m_maxBodyBytes) {
            connect(m_reply, &QNetworkReply::metaDataChanged, this, &PendingCall::checkBodySize);
            connect(m_reply, &QNetworkReply::readyRead, this, &PendingCall::checkBodySize);
        }
    }

    // The reply would otherwise hold the whole body in memory before anyone could judge it.
    void checkBodySize()
    {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Nothing reads the reply before it finishes, so bytesAvailable is the whole body received
        // so far. With a limit of 1000, a body of 1000 bytes passes and 1001 fails.
        const bool tooLong = (announced.isValid() && announced.toLongLong() > *m_maxBodyBytes) ||
                             m_reply->bytesAvailable() > *m_maxBodyBytes;
        if (!tooLong)
            return;
        // Detaching the reply before aborting it keeps finished from running as well and
        // delivering a second result.
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        // The headers have already arrived and may have set cookies, even though the body is
        // refused.
        m_client->noteSessionCookies();
        qCWarning(lcHttp, "%s %s answered more than %lld bytes", m_method.constData(),
                  m_path.constData(), static_cast<long long>(*m_maxBodyBytes));
        deliver(std::unexpected(APIError::invalidResponse()));
    }

    void finished()
    {
        // m_reply is cleared first because followRedirect may store the next reply in it. The old
        // one is deleted later, as this runs inside its own signal.
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->deleteLater();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Having a status is not enough: a 200 whose connection drops in the middle of the body
        // still carries one, but must not pass as a complete answer.
        if (!status.isValid() || brokeBelowHTTP(error)) {
            if (error != QNetworkReply::NoError)
                return fail(TransportError{transportKind(error), reply->errorString()});
            // An answer that is not HTTP; Qt gives none for http and https.
            m_client->noteSessionCookies();
            qCWarning(lcHttp, "%s %s answered without an HTTP status", m_method.constData(),
                      m_path.constData());
            return deliver(std::unexpected(APIError::invalidResponse()));
        }

        const int code = status.toInt();
        // A redirect that is not followed falls through. One without a Location or with a target
        // the endpoint refuses is delivered as its 3xx; one over the limit is caught by the next
        // check.
        if (code >= 300 && code < 400 && followRedirect(reply, code))
            return;
        if (m_redirects > APIClient::maxRedirects)
            return fail(TransportError{
                TransportError::Kind::TooManyRedirects,
                QStringLiteral("more than %1 redirects").arg(APIClient::maxRedirects)});

        m_client->noteSessionCookies();
        qCInfo(lcHttp, "%s %s %d", m_method.constData(), m_path.constData(), code);
        deliver(Response{code, reply->rawHeaderPairs(), reply->readAll()});
    }

    // Follows a redirect the endpoint allows, as the platform's URL loader would: 307 and
    // 308 keep method and body, 303 and a POST answered 301 or 302 become a bodiless GET.
    bool followRedirect(QNetworkReply* reply, int status)
    {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty())
            return false;
        // A relative Location such as "/next" is resolved against the URL that just answered, not
        // the one first requested.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        // The count rises only for allowed targets. After 16 followed redirects the next one
        // raises it to 17, which is how finished tells the limit from a refusal.
        if (!m_client->endpoint().allowsRedirect(target) || ++m_redirects > APIClient::maxRedirects)
            return false;

        // For example, a POST answered 302 becomes a GET, while a PUT answered 302 stays a PUT
        // with its body.
        const bool toGet = (status == 303 && m_method != "HEAD") ||
                           ((status == 301 || status == 302) && m_method == "POST");
        if (toGet) {
            m_method = "GET";
            m_body.reset();
            // An empty QVariant removes the header, which would otherwise describe a body that is
            // no longer sent.
            m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        }
        m_request.setUrl(target);
        issue();
        return true;
    }

    void fail(TransportError error)
    {
        qCInfo(lcHttp, "%s %s failed: %s", m_method.constData(), m_path.constData(),
               kindName(error.kind));
        deliver(std::unexpected(std::move(error)));
    }

    void deliver(ServiceResult<Response> result)
    {
        // Taking the callback out first makes it run at most once and keeps the closure alive if
        // it aborts its own handle. No member is touched after it runs.
        auto done = std::exchange(m_done, nullptr);
        deleteLater();
        if (done)
            done(std::move(result));
    }

    APIClient* m_client;
    QNetworkRequest m_request;
    QByteArray m_method;
    std::optional<QByteArray> m_body;
    std::optional<qint64> m_maxBodyBytes;
    QByteArray m_path; // as first requested, without the query
    APIClient::ResponseCallback m_done;
    QNetworkReply* m_reply = nullptr;
    // Also counts the redirect that broke the limit, so it can reach maxRedirects + 1.
    int m_redirects = 0;
};

} // namespace detail

RequestHandle::RequestHandle(detail::PendingCall* call) : m_call(call) {}

RequestHandle& RequestHandle::operator=(RequestHandle&& other) noexcept
{
    // Moving a handle onto itself must not abort its request. Otherwise the old request is aborted
    // before the new one is taken over.
    if (this != &other) {
        abort();
        m_call = std::exchange(other.m_call, nullptr);
    }
    return *this;
}

void RequestHandle::abort()
{
    // The QPointer turns null once the call has deleted itself, so aborting after completion does
    // nothing. The cast is needed because the header knows PendingCall only by a forward
    // declaration.
    if (m_call)
        static_cast<detail::PendingCall*>(m_call.data())->abort();
    m_call = nullptr;
}

bool RequestHandle::isRunning() const
{
    // False as soon as the callback starts, even while the call object still waits to be deleted.
    return m_call && static_cast<const detail::PendingCall*>(m_call.data())->isRunning();
}

// ---------------------------------------------------------------------------------------
// APIClient

APIClient::APIClient(Endpoint endpoint, QObject* parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_network(new QNetworkAccessManager(this)),
      m_cookies(new CookieStorage(this))
{
    m_network->setCookieJar(m_cookies);
    m_cookies->setParent(this); // setCookieJar takes the jar; keep it owned by the client
    // Redirects are followed by hand so that a refused one reaches the caller as its 3xx.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setCache(nullptr);
}

APIClient::~APIClient() = default;

QNetworkRequest APIClient::networkRequest(const APIRequest& request) const
{
    // Scheme, host and port come from the endpoint alone; a request only chooses what follows
    // them.
    QUrl url;
    url.setScheme(m_endpoint.scheme());
    url.setHost(m_endpoint.host());
    url.setPort(m_endpoint.port());
    // Decoded mode takes the path text literally, so a "%" in it is a character and not the start
    // of an escape.
    url.setPath(request.path.text(), QUrl::DecodedMode);
    if (!request.segments.isEmpty()) {
        // Segments are appended to the already encoded path, so "a/b" becomes "a%2Fb" and stays
        // one segment. Strict mode then keeps these escapes instead of encoding their "%" again.
        QByteArray encoded = url.path(QUrl::FullyEncoded).toUtf8();
        for (const QString& segment : request.segments)
            encoded += '/' + encodeSegment(segment);
        url.setPath(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    if (!request.query.isEmpty()) {
        // Percent-encode every reserved character of names and values, "+" included,
        // which servers would otherwise read as a space.
        QByteArray encoded;
        for (const auto& [name, value] : request.query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(name);
            // A missing value and an empty one differ: "a" without a value and "b" with an empty
            // one give "a&b=".
            if (value)
                encoded += '=' + QUrl::toPercentEncoding(*value);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }

    QNetworkRequest built(url);
    built.setTransferTimeout(static_cast<int>(request.timeout.count()));
    built.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    built.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    built.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
    HeaderList headers{{"Origin", m_endpoint.originText().toUtf8()},
                       {"Accept", "application/json"}};
    if (request.body)
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    // Names are compared without case, so "accept" changes the value of "Accept" and keeps its
    // spelling and place. The search includes headers appended earlier in this loop, so the last
    // of two equal extra names wins.
    for (const auto& extra : request.headers) {
        const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
            return header.first.compare(extra.first, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->second = extra.second;
        else
            headers.append(extra);
    }
    for (const auto& [name, value] : headers)
        built.setRawHeader(name, value);
    return built;
}

RequestHandle APIClient::performUnmapped(const APIRequest& request, ResponseCallback done)
{
    auto* call = new detail::PendingCall(this, request, std::move(done));
    call->start();
    return RequestHandle(call);
}

RequestHandle APIClient::perform(const APIRequest& request, ResponseCallback done)
{
    return performUnmapped(request, [done = std::move(done)](ServiceResult<Response> answer) {
        if (!answer)
            return done(std::move(answer));
        // An error answer's body is used only for the mapping; the caller receives the APIError
        // without it.
        if (auto failure = mappedStatus(answer->status, answer->body))
            return done(std::unexpected(std::move(*failure)));
        done(std::move(answer));
    });
}

RequestHandle APIClient::send(const APIRequest& request, BodyCallback done)
{
    return perform(request, [done = std::move(done)](ServiceResult<Response> response) {
        if (!response)
            return done(std::unexpected(std::move(response.error())));
        done(std::move(response->body));
    });
}

// The order matters: 401 is decided without looking at the body, and 403 looks only at the problem
// type, so neither reaches the error code lookup.
std::optional<APIError> APIClient::mappedStatus(int status, const QByteArray& body)
{
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 401)
        return APIError::signedOut();

    // The strict reader: only an object or an array at the top level counts as JSON.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is not JSON, or is an array, gives an empty object here; a 403 is then plain
    // forbidden and other statuses end as unavailable.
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
    // A 409 with "error" set to 5 and a known "code" ends as unavailable(409), because the number
    // was chosen and is not text. Unknown code texts end the same way.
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
        // The domain must equal the host exactly, so a cookie stored for ".host" is left out.
        if (cookie.domain() != m_endpoint.host() || !cookie.isSecure() ||
            !cookie.name().contains("skelvane"))
            continue;
        const QDateTime expiry = cookie.expirationDate();
        snapshot.append(
            SessionCookie{cookie.name(), cookie.value(), cookie.domain(), cookie.path(),
                          expiry.isValid() ? std::optional(expiry.toUTC()) : std::nullopt,
                          cookie.isSecure(), cookie.isHttpOnly()});
    }
    // A fixed order makes the list comparison in noteSessionCookies independent of the order in
    // which the storage returns its cookies.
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
    // Stored before the signal, so a listener that causes another snapshot compares against the
    // new state and does not trigger the same change again.
    m_lastSessionCookies = std::move(snapshot);
    emit sessionDidChange();
}

void APIClient::clearSession()
{
    m_cookies->deleteAll();
    // The signal is emitted only if the snapshot differs from the last one, so clearing again
    // stays silent.
    noteSessionCookies();
}

} // namespace VorlaCore
