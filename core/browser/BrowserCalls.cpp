/*
 * Each call here builds one request under the agent's sessions path, hands it to the client and
 * passes the answer to `done`. Calls that carry a chat session id first check that it can stand in
 * a header line; an id that fails this ends the call through `done` without any request. Session
 * and frame answers reach the caller only through their verify functions, so a decoded body or a
 * set of headers is compared with what was asked before it becomes a value. The listing is passed
 * on as decoded, and for an input only success or failure is reported.
 */
#include "browser/BrowserCalls.h"

#include "text/StrictText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VorlaCore {

namespace {

using namespace Qt::StringLiterals;

// Runs `done` before it returns, so a caller's callback must cope with being called while the
// request function is still on the stack. The empty handle tells the caller that there is nothing
// to keep or abort.
template <typename Done>
RequestHandle refuseUnsendable(Done& done)
{
    done(std::unexpected(APIError::invalidResponse()));
    return {};
}

HeaderList chatSessionHeaders(const QString& chatSessionId)
{
    return {{BrowserWire::chatSessionHeader, chatSessionId.toUtf8()}};
}

// A frame header as a whole base-10 integer within [min, max].
std::optional<qint64> headerInteger(const Response& response, const char* name, qint64 min,
                                    qint64 max)
{
    // Latin-1 maps each byte to exactly one character, so a stray byte stays in the text for the
    // parser to judge instead of being merged or dropped.
    const QByteArray value = response.header(name);
    const std::optional<qint64> parsed = parseInteger(QString::fromLatin1(value));
    // Both bounds are inclusive: with min 0, "0" is accepted and "-1" gives no value, the same
    // result as text that does not parse.
    if (!parsed || *parsed < min || *parsed > max)
        return std::nullopt;
    return parsed;
}

// The media type of a Content-Type value: before any parameter, without blanks around it.
QByteArrayView mediaType(QByteArrayView contentType)
{
    // For "image/jpeg ; q=1" the cut leaves "image/jpeg " and the trim removes the blank. The
    // result is a view into the argument's bytes and must not outlive them.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed();
}

} // namespace

// Other_Control is the Unicode category Cc, which covers U+0000 to U+001F and U+007F to U+009F, so
// a tab is refused as well. An empty text passes, and so do letters outside ASCII, which
// chatSessionHeaders sends as UTF-8.
bool isSendableHeaderValue(const QString& value)
{
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

RequestHandle listBrowserSessions(APIClient& client, const QUuid& agent,
                                  APIClient::ResultCallback<BrowserListing> done)
{
    return client.get<BrowserListing>({.path = BrowserWire::browserSessionsPath(agent)},
                                      std::move(done));
}

ServiceResult<BrowserSession> verifiedBrowserSession(const QByteArray& body,
                                                     const QString& chatSessionId,
                                                     const std::optional<QUuid>& id)
{
    Decoded<BrowserSession> session = decodeBody<BrowserSession>(body);
    if (!session)
        return std::unexpected(std::move(session.error()));
    // The chat session id must match even when `id` is empty, because the "current" resource is
    // picked by that header alone. Without an `id` any session of that chat passes, and the caller
    // has to compare the session id itself.
    if (session->contract != BrowserWire::contract || session->chatSessionId != chatSessionId ||
        session->controlGeneration < 0 || (id && session->id != *id))
        return std::unexpected(APIError::invalidResponse());
    return std::move(*session);
}

RequestHandle fetchBrowserSession(APIClient& client, const QUuid& agent,
                                  const QString& chatSessionId, const std::optional<QUuid>& id,
                                  const std::optional<BrowserSession::Control>& control,
                                  APIClient::ResultCallback<BrowserSession> done)
{
    if (!isSendableHeaderValue(chatSessionId))
        return refuseUnsendable(done);
    // An id leads to its "control" resource, no id to "current". The id and the control are
    // independent here, so a caller that sends a control should also name the session it means.
    APIRequest request{.path = BrowserWire::browserSessionsPath(agent),
                       .segments = id ? QStringList{uuidText(*id), u"control"_s}
                                      : QStringList{u"current"_s},
                       .headers = chatSessionHeaders(chatSessionId)};
    if (control) {
        request.method = "POST";
        request.body = QJsonDocument(QJsonObject{{u"control"_s, rawValue(*control)}})
                           .toJson(QJsonDocument::Compact);
    }
    // The chat session id and the id are captured by value: the answer can arrive after the
    // caller's references have ended.
    return client.perform(
        request, [done = std::move(done), chatSessionId, id](ServiceResult<Response> response) {
            if (!response)
                return done(std::unexpected(std::move(response.error())));
            done(verifiedBrowserSession(response->body, chatSessionId, id));
        });
}

ServiceResult<BrowserFrame> verifiedBrowserFrame(const Response& response)
{
    const auto invalid = [] { return std::unexpected(APIError::invalidResponse()); };
    // Media types are case-insensitive, so "Image/JPEG" passes too.
    if (mediaType(response.header("Content-Type")).compare("image/jpeg", Qt::CaseInsensitive) != 0)
        return invalid();
    // fetchBrowserFrame already caps the transfer, but this function takes any response, so the
    // limit is checked here again. An empty body is refused because it holds no picture.
    if (response.body.isEmpty() || response.body.size() > BrowserFrame::maxBytes)
        return invalid();
    // Sequence and generation have no upper limit of their own. Passing the largest qint64 leaves
    // only the lower bound of 0 in force.
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
    const auto sequence = headerInteger(response, BrowserWire::frameSequenceHeader, 0, unbounded);
    if (!sequence)
        return invalid();
    const auto generation =
        headerInteger(response, BrowserWire::controlGenerationHeader, 0, unbounded);
    if (!generation)
        return invalid();
    const auto width = headerInteger(response, BrowserWire::frameWidthHeader,
                                     BrowserFrame::minWidth, BrowserFrame::maxWidth);
    if (!width)
        return invalid();
    const auto height = headerInteger(response, BrowserWire::frameHeightHeader,
                                      BrowserFrame::minHeight, BrowserFrame::maxHeight);
    if (!height)
        return invalid();
    return BrowserFrame{response.body, *sequence, *generation, *width, *height};
}

RequestHandle fetchBrowserFrame(APIClient& client, const QUuid& agent,
                                const BrowserSession& session,
                                APIClient::ResultCallback<BrowserFrame> done)
{
    if (!isSendableHeaderValue(session.chatSessionId))
        return refuseUnsendable(done);
    // The chat-session header is appended to this list rather than replacing it, so the request
    // carries both.
    HeaderList headers{{"Accept", "image/jpeg"}};
    headers.append(chatSessionHeaders(session.chatSessionId));
    return client.perform({.path = BrowserWire::browserSessionsPath(agent),
                           .segments = {uuidText(session.id), u"frame"_s},
                           .headers = std::move(headers),
                           .maxBodyBytes = BrowserFrame::maxBytes},
                          [done = std::move(done)](ServiceResult<Response> response) {
                              if (!response)
                                  return done(std::unexpected(std::move(response.error())));
                              done(verifiedBrowserFrame(*response));
                          });
}

// Two sequences travel in the body: the frame's own, which says what picture the input was aimed
// at, and `sequence`, the number of the input itself. The generation is taken from the frame, not
// from the session.
RequestHandle sendBrowserInput(APIClient& client, const QUuid& agent, const BrowserSession& session,
                               const BrowserFrame& frame, qint64 sequence,
                               const BrowserInput& input, APIClient::DoneCallback done)
{
    if (!isSendableHeaderValue(session.chatSessionId))
        return refuseUnsendable(done);
    // The body may hold typed passwords: it is never logged.
    return client.perform(
        {.method = "POST",
         .path = BrowserWire::browserSessionsPath(agent),
         .segments = {uuidText(session.id), u"input"_s},
         .body = browserInputBody(frame.generation, frame.sequence, sequence, input),
         .headers = chatSessionHeaders(session.chatSessionId)},
        [done = std::move(done)](ServiceResult<Response> response) {
            if (!response)
                return done(std::unexpected(std::move(response.error())));
            done({});
        });
}

} // namespace VorlaCore
