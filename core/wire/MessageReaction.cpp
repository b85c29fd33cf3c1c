#include "wire/MessageReaction.h"

#include <QDateTime>
#include <QJsonValue>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace VorlaCore {

namespace {

// The instants whose ISO text has a four-digit year: 0001-01-01 to 9999-12-31T23:59:59.
// Clamping also keeps the conversion of an enormous time stamp to an integer defined.
constexpr double firstSecond = -62135596800.0;
constexpr double lastSecond = 253402300799.0;

QString isoSeconds(double secondsSince1970)
{
    // Whole seconds, the fraction dropped toward the past.
    const double whole = std::clamp(std::floor(secondsSince1970), firstSecond, lastSecond);
    return QDateTime::fromSecsSinceEpoch(qint64(whole), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

QJsonObject MessageReactionMutation::toJson() const
{
    QJsonObject o;
    o.insert(u"operationId", operationId);
    o.insert(u"expectedRevision", expectedRevision);
    o.insert(u"kind", QStringLiteral("message.reaction"));
    o.insert(u"emoji", emoji ? QJsonValue(*emoji) : QJsonValue(QJsonValue::Null));
    return o;
}

Decoded<ReactionResponse::Message> ReactionResponse::Message::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Message m;
    m.id = r.required<QString>(u"id");
    m.direction = r.required<QString>(u"direction");
    m.text = r.optional<QString>(u"text");
    m.occurredAt = r.required<double>(u"occurredAt");
    m.position = r.required<qint64>(u"position");
    if (!r.ok())
        return r.finish(std::move(m));
    auto conversation = ChatMessage::Conversation::fromJson(object);
    if (!conversation)
        return std::unexpected(conversation.error());
    m.conversation = std::move(*conversation);
    return m;
}

Decoded<ReactionResponse> ReactionResponse::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ReactionResponse response;
    response.message = r.optional<Message>(u"message");
    response.current = r.optional<Message>(u"current");
    return r.finish(std::move(response));
}

ChatMessage chatMessageFromReaction(const ReactionResponse::Message& message)
{
    ChatMessage m;
    m.id = message.id;
    m.direction = message.direction;
    m.text = message.text.value_or(QString());
    m.createdAt = isoSeconds(message.occurredAt);
    m.sequence = message.position;
    m.conversation = message.conversation;
    return m;
}

} // namespace VorlaCore
