#include "webchat/WebChatCalls.h"

#include "api/CookieStorage.h"
#include "api/StagingAPI.h"

#include <QJsonDocument>
#include <QNetworkCookie>
#include <QUrl>

namespace VorlaCore {

namespace {

void appendPercentEncoded(QByteArray& out, const QByteArray& bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

// The caller's text as one header field value. Qt writes raw header values as given, so a
// line break would end the field and start another one: control characters (tab aside)
// go out percent-encoded. A valid MIME type holds none and is sent unchanged.
QByteArray fieldValue(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            appendPercentEncoded(out, QByteArray(1, c));
        else
            out += c;
    }
    return out;
}

bool staysLiteral(char32_t codePoint)
{
    return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

// The origin the cookies are chosen for: scheme, host and port, no path, as the browser
// would address the service itself (https in production), not the WebSocket URL.
QUrl originURL(const Endpoint& endpoint)
{
    QUrl url;
    url.setScheme(endpoint.scheme());
    url.setHost(endpoint.host());
    url.setPort(endpoint.port());
    return url;
}

// RFC 6265: "name=value" pairs joined by "; ", as the storage would send them.
QByteArray cookieHeader(const QList<QNetworkCookie>& cookies)
{
    QByteArray header;
    for (const QNetworkCookie& cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name() + '=' + cookie.value();
    }
    return header;
}

ServiceResult<WebChatCalls::ReactionResult> reactionResult(const Response& response)
{
    using Result = WebChatCalls::ReactionResult;
    const int status = response.status;
    if (status == 401)
        return std::unexpected(APIError::signedOut());
    // The body is not read: an SSO problem here is still only "forbidden".
    if (status == 403)
        return std::unexpected(APIError::forbidden());
    if (status != 200 && status != 409)
        return std::unexpected(APIError::unavailable(status));

    Decoded<ReactionResponse> decoded = decodeBody<ReactionResponse>(response.body);
    if (!decoded)
        return std::unexpected(std::move(decoded.error()));
    const bool conflict = status == 409;
    const std::optional<ReactionResponse::Message>& taken =
        conflict ? decoded->current : decoded->message;
    if (!taken)
        return std::unexpected(APIError::invalidResponse());
    return Result{chatMessageFromReaction(*taken), conflict};
}

} // namespace

RequestHandle WebChatCalls::chatHistory(APIClient& client, const Agent& agent,
                                        const std::optional<QString>& before,
                                        const std::optional<QString>& through,
                                        const std::optional<QString>& around,
                                        APIClient::ResultCallback<ChatHistory> done)
{
    QueryItems query{{QStringLiteral("limit"), QString::number(historyPageSize)}};
    if (before)
        query.append({QStringLiteral("before"), *before});
    if (through)
        query.append({QStringLiteral("through"), *through});
    if (around)
        query.append({QStringLiteral("around"), *around});
    return client.get<ChatHistory>(
        {.path = StagingAPI::webchatPath(agent.id, u"/history"), .query = std::move(query)},
        std::move(done));
}

RequestHandle WebChatCalls::uploadMedia(APIClient& client, const Agent& agent,
                                        const QByteArray& data, const QString& mimeType,
                                        const QString& filename,
                                        APIClient::ResultCallback<Media> done)
{
    // The typed read decodes any 2xx body, whatever the method.
    return client.get<Media>({.method = "POST",
                              .path = StagingAPI::webchatMediaPath(agent.id),
                              .body = data,
                              .headers = {{"Content-Type", "application/octet-stream"},
                                          {"x-channel-media-type", fieldValue(mimeType)},
                                          {"x-channel-media-filename", encodedFilename(filename)}}},
                             std::move(done));
}

RequestHandle WebChatCalls::downloadMedia(APIClient& client, const Agent& agent,
                                          const QString& mediaId, APIClient::BodyCallback done)
{
    return client.send({.path = StagingAPI::webchatMediaPath(agent.id),
                        .segments = {mediaId},
                        .headers = {{"Accept", "*/*"}}},
                       [done = std::move(done)](ServiceResult<QByteArray> body) {
                           if (!body) {
                               // Only the bare statuses: a known error code has already chosen its
                               // own text.
                               const auto* api = std::get_if<APIError>(&body.error());
                               if (api && api->kind() == APIError::Kind::Unavailable &&
                                   (api->status() == 404 || api->status() == 410))
                                   return done(std::unexpected(APIError::operation(
                                       QStringLiteral("This attachment is no longer available."))));
                           }
                           done(std::move(body));
                       });
}

RequestHandle WebChatCalls::searchConversation(APIClient& client, const Agent& agent,
                                               const QString& query,
                                               const std::optional<QString>& cursor,
                                               APIClient::ResultCallback<ConversationSearch> done)
{
    QueryItems items{{QStringLiteral("query"), query},
                     {QStringLiteral("limit"), QString::number(searchPageSize)}};
    if (cursor)
        items.append({QStringLiteral("cursor"), *cursor});
    return client.get<ConversationSearch>(
        {.path = StagingAPI::webchatSearchPath(agent.id), .query = std::move(items)},
        std::move(done));
}

RequestHandle WebChatCalls::react(APIClient& client, const Agent& agent, const QString& messageId,
                                  const MessageReactionMutation& mutation,
                                  APIClient::ResultCallback<ReactionResult> done)
{
    const QByteArray body = QJsonDocument(mutation.toJson()).toJson(QJsonDocument::Compact);
    // Unmapped: a reaction reads its statuses by its own table, without the error codes
    // and the single sign-on check of the common mapping.
    return client.performUnmapped({.method = "POST",
                                   .path = StagingAPI::webchatMessagesPath(agent.id),
                                   .segments = {messageId},
                                   .body = body},
                                  [done = std::move(done)](ServiceResult<Response> response) {
                                      if (!response)
                                          return done(std::unexpected(std::move(response.error())));
                                      done(reactionResult(*response));
                                  });
}

QNetworkRequest WebChatCalls::chatSocketRequest(const APIClient& client, const Agent& agent)
{
    QNetworkRequest request = client.networkRequest({.path = StagingAPI::webchatPath(agent.id)});
    QUrl url = request.url();
    url.setScheme(QStringLiteral("wss"));
    url.setQuery(StagingAPI::includeTodosQueryName + QStringLiteral("=true"), QUrl::StrictMode);
    request.setUrl(url);

    // QWebSocket has no cookie jar of its own: hand it what the storage would send.
    if (const CookieStorage* storage = client.cookieStorage()) {
        const QByteArray cookies =
            cookieHeader(storage->cookiesForUrl(originURL(client.endpoint())));
        if (!cookies.isEmpty())
            request.setRawHeader("Cookie", cookies);
    }
    return request;
}

QByteArray WebChatCalls::encodedFilename(const QString& filename)
{
    QByteArray out;
    out.reserve(filename.size() * 3);
    const QStringView text(filename);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(unit, text[i + 1]);
            const QByteArray bytes = text.mid(i, 2).toUtf8();
            if (staysLiteral(codePoint))
                out += bytes;
            else
                appendPercentEncoded(out, bytes);
            ++i;
        } else if (unit.isSurrogate()) {
            // A lone surrogate has no UTF-8 form: it goes out as U+FFFD, encoded.
            appendPercentEncoded(out, QByteArray("\xEF\xBF\xBD"));
        } else if (staysLiteral(unit.unicode())) {
            out += text.mid(i, 1).toUtf8();
        } else {
            appendPercentEncoded(out, text.mid(i, 1).toUtf8());
        }
    }
    return out;
}

} // namespace VorlaCore
