/*
 * Turns one frame of the chat socket into a typed event. Text frames are converted to bytes, so
 * both forms share one path into decoding. The "type" member is read first and selects which
 * payload is read from the same object; types without a branch, and snapshots of another contract
 * version, become Unknown instead of failing.
 */
#include "wire/ChatEvent.h"

#include <algorithm>

namespace VorlaCore {

const QStringList ChatEvent::activeTurnStates{QStringLiteral("queued"), QStringLiteral("running")};

Decoded<ChatEvent::Activity> ChatEvent::Activity::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Activity activity;
    activity.turns = r.required<QList<ConversationTurn>>(u"turns");
    activity.expiresAt = r.required<double>(u"expiresAt");
    // Derived here, not read from the frame; a single queued or running turn is enough, and an
    // empty list gives false.
    activity.active = std::any_of(
        activity.turns.cbegin(), activity.turns.cend(), [](const ConversationTurn& turn) {
            return activeTurnStates.contains(turn.state, Qt::CaseSensitive);
        });
    return r.finish(std::move(activity));
}

Decoded<ChatEvent> ChatEvent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    const QString type = r.required<QString>(Keys::type);
    // The branches below choose by type, so a failed read of it must end here with its own error,
    // before it can pass for an unknown type.
    if (!r.ok())
        return std::unexpected(*r.error());

    ChatEvent event;
    // Type names match exactly, case included; "Ready" would end up as Unknown.
    if (type == u"ready") {
        event.payload = Ready{r.required<QString>(Keys::watermark)};
    } else if (type == u"message") {
        event.payload = Message{r.required<ChatMessage>(Keys::message)};
    } else if (type == u"accepted") {
        event.payload = Accepted{r.required<QString>(Keys::id)};
    } else if (type == u"rejected") {
        // Read in this order so that a frame missing both reports the id.
        QString id = r.required<QString>(Keys::id);
        QString detail = r.required<QString>(Keys::detail);
        event.payload = Rejected{std::move(id), std::move(detail)};
    } else if (type == u"todo_activity") {
        // The version is compared only once the whole snapshot has decoded: a broken
        // snapshot fails the frame whatever version it names.
        auto snapshot = r.required<AgentActivitySnapshot>(Keys::activity);
        if (snapshot.contractVersion == AgentActivitySnapshot::supportedContractVersion)
            event.payload = Todos{std::move(snapshot)};
        else
            event.payload = Unknown{};
    } else if (type == u"resnapshot") {
        event.payload = Resnapshot{};
    } else if (type == u"activity") {
        event.payload = r.required<Activity>(Keys::activity);
    } else {
        event.payload = Unknown{};
    }
    // A branch may have filled its payload from a failed read; finish is what turns that into a
    // decode failure, so no branch may return its event directly.
    return r.finish(std::move(event));
}

Decoded<ChatEvent> ChatEvent::fromFrame(const QByteArray& bytes)
{
    return decodeBody<ChatEvent>(bytes);
}

Decoded<ChatEvent> ChatEvent::fromFrame(const QString& text)
{
    return fromFrame(text.toUtf8());
}

} // namespace VorlaCore
