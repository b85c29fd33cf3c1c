#pragma once

#include "api/APIClient.h"
#include "wire/Agent.h"
#include "wire/ChatHistory.h"
#include "wire/ChatMessage.h"
#include "wire/ConversationSearch.h"
#include "wire/MessageReaction.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <optional>

namespace VorlaCore {

// The calls under an agent's "/webchat" path: history, media, search, reactions and the
// request that opens the chat WebSocket. Only the agent's id is used, in the path.
struct WebChatCalls final {
    WebChatCalls() = delete;

    using Media = ChatMessage::Conversation::Media;

    static constexpr int historyPageSize = 100;
    static constexpr int searchPageSize = 50;
    static constexpr qint64 maxIncomingMessageBytes = 1'048'576;

    // GET "/history" with "limit" = "100", then "before", "through" and "around" when given.
    [[nodiscard]] static RequestHandle chatHistory(APIClient& client, const Agent& agent,
                                                   const std::optional<QString>& before,
                                                   const std::optional<QString>& through,
                                                   const std::optional<QString>& around,
                                                   APIClient::ResultCallback<ChatHistory> done);

    // POST "/media" with the bytes as body; answers the service's record of the stored media.
    [[nodiscard]] static RequestHandle uploadMedia(APIClient& client, const Agent& agent,
                                                   const QByteArray& data, const QString& mimeType,
                                                   const QString& filename,
                                                   APIClient::ResultCallback<Media> done);

    // GET "/media/<id>"; a 404 or 410 without a known code is "This attachment is no longer
    // available."
    [[nodiscard]] static RequestHandle downloadMedia(APIClient& client, const Agent& agent,
                                                     const QString& mediaId,
                                                     APIClient::BodyCallback done);

    // GET "/search" with "query" (sent even when empty), "limit" = "50" and "cursor" when given.
    [[nodiscard]] static RequestHandle
    searchConversation(APIClient& client, const Agent& agent, const QString& query,
                       const std::optional<QString>& cursor,
                       APIClient::ResultCallback<ConversationSearch> done);

    // The message a reaction leaves, and whether the service answered 409 (a conflict, with
    // its current copy of the message).
    struct ReactionResult {
        ChatMessage message;
        bool conflict = false;
    };
    // POST "/messages/<id>" with the mutation; statuses are mapped here, not by the client.
    [[nodiscard]] static RequestHandle react(APIClient& client, const Agent& agent,
                                             const QString& messageId,
                                             const MessageReactionMutation& mutation,
                                             APIClient::ResultCallback<ReactionResult> done);

    // The request of the chat WebSocket: wss on the origin's host, the web chat path,
    // "include_todos=true", "Origin", "Accept" and the cookies the storage would send to
    // the origin (no "Cookie" header when there are none).
    static QNetworkRequest chatSocketRequest(const APIClient& client, const Agent& agent);

    // Every character that is not a letter, mark or number (L, M, N) as "%XX" per UTF-8 byte.
    static QByteArray encodedFilename(const QString& filename);
};

} // namespace VorlaCore
