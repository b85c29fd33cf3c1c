#pragma once

#include "api/APIClient.h"
#include "browser/BrowserWire.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// The four requests of the browser host, under the agent's sessions path. Each is one
// request with no retry. A chat session id that holds a control character (CR, LF, NUL…)
// would end the header line: such a request is not sent and fails with
// APIError::invalidResponse at once, before the call returns, with an empty handle.

// GET the sessions path; the listing as decoded, without the chat-session header.
[[nodiscard]] RequestHandle listBrowserSessions(APIClient& client, const QUuid& agent,
                                                APIClient::ResultCallback<BrowserListing> done);

// Reads "current" (no id) or the id's "control" resource; with a control, POSTs
// {"control": raw value} there. The answer must pass verifiedBrowserSession.
[[nodiscard]] RequestHandle
fetchBrowserSession(APIClient& client, const QUuid& agent, const QString& chatSessionId,
                    const std::optional<QUuid>& id,
                    const std::optional<BrowserSession::Control>& control,
                    APIClient::ResultCallback<BrowserSession> done);

// GET the session's "frame" as "image/jpeg"; the transfer stops past BrowserFrame::maxBytes.
// The answer must pass verifiedBrowserFrame.
[[nodiscard]] RequestHandle fetchBrowserFrame(APIClient& client, const QUuid& agent,
                                              const BrowserSession& session,
                                              APIClient::ResultCallback<BrowserFrame> done);

// POSTs one input aimed at `frame` to the session's "input"; the answer is not read.
[[nodiscard]] RequestHandle sendBrowserInput(APIClient& client, const QUuid& agent,
                                             const BrowserSession& session,
                                             const BrowserFrame& frame, qint64 sequence,
                                             const BrowserInput& input,
                                             APIClient::DoneCallback done);

// A session body decoded and checked in order: contract, chat session id, a control
// generation of 0 or more, and the id when one was asked for. A body that does not decode
// fails with its DecodeError, a failed check with APIError::invalidResponse.
ServiceResult<BrowserSession> verifiedBrowserSession(const QByteArray& body,
                                                     const QString& chatSessionId,
                                                     const std::optional<QUuid>& id);

// A 2xx frame answer checked in order: media type "image/jpeg", 1 to 1,000,000 body bytes,
// then the sequence, generation, width and height headers. The frame shares the body's
// bytes; nothing is copied.
ServiceResult<BrowserFrame> verifiedBrowserFrame(const Response& response);

// Whether `value` may travel as the chat-session header: no control character at all.
bool isSendableHeaderValue(const QString& value);

} // namespace VorlaCore
