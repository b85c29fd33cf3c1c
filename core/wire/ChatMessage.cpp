#include "wire/ChatMessage.h"

#include "text/CanonicalText.h"
#include "text/StrictText.h"
#include "vault/VaultWire.h"
#include "json/JsonWriter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace VorlaCore {

namespace {

using Conversation = ChatMessage::Conversation;

// A typed id of a part: kept only when it is canonical UUID text, stored lower-case.
// Canonical text differs from uuidText() of its value at most in the case of the hex
// letters, so it is lowered in place rather than formatted again; most ids arrive
// lower-case and are kept without a copy.
std::optional<QString> lenientUuid(const JsonReader& reader, QStringView key)
{
    auto text = reader.lenient<QString>(key);
    if (!text || !parseUuid(*text))
        return std::nullopt;
    const auto isUpper = [](QChar c) { return c >= u'A' && c <= u'F'; };
    if (std::any_of(text->cbegin(), text->cend(), isUpper)) {
        for (QChar& c : *text) {
            if (isUpper(c))
                c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return text;
}

} // namespace

// ChatMessage

bool ChatMessage::isInbound() const
{
    return direction == u"in";
}

bool ChatMessage::isDeleted() const
{
    return conversation && conversation->deleted;
}

bool ChatMessage::matchesLocalSend(const QString& localId) const
{
    if (canonicallyEqual(id, localId))
        return true;
    if (!conversation)
        return false;
    return conversation->channel == u"webchat" &&
           canonicallyEqual(conversation->sourceId, std::optional<QString>(localId));
}

Decoded<ChatMessage> ChatMessage::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ChatMessage m;
    m.id = r.required<QString>(u"id");
    m.direction = r.required<QString>(u"direction");
    m.text = r.required<QString>(u"text");
    m.createdAt = r.required<QString>(u"createdAt");
    m.sequence = r.optional<qint64>(u"sequence");
    m.conversation = r.optional<Conversation>(u"conversation");
    m.changeSequence = r.optional<qint64>(u"changeSequence");
    return r.finish(std::move(m));
}

QJsonObject ChatMessage::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"direction", direction);
    o.insert(u"text", text);
    o.insert(u"createdAt", createdAt);
    if (sequence)
        o.insert(u"sequence", *sequence);
    if (conversation)
        o.insert(u"conversation", conversation->toJson());
    if (changeSequence)
        o.insert(u"changeSequence", *changeSequence);
    return o;
}

// Conversation

Decoded<Conversation> Conversation::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Conversation c;
    c.parts = r.optional<QList<Part>>(u"parts");
    c.reactions = r.optional<QList<Reaction>>(u"reactions");
    c.sourceId = r.optional<QString>(u"sourceId");
    c.channel = r.required<QString>(u"channel");
    c.revision = r.required<qint64>(u"revision");
    c.deleted = r.required<bool>(u"deleted");
    // Required even without attachments: the service then sends an empty array.
    c.media = r.required<QList<Media>>(u"media");
    c.replyTo = r.optional<QString>(u"replyTo");
    return r.finish(std::move(c));
}

QJsonObject Conversation::toJson() const
{
    QJsonObject o;
    if (parts)
        o.insert(u"parts", toJsonArray(*parts));
    if (reactions)
        o.insert(u"reactions", toJsonArray(*reactions));
    if (sourceId)
        o.insert(u"sourceId", *sourceId);
    o.insert(u"channel", channel);
    o.insert(u"revision", revision);
    o.insert(u"deleted", deleted);
    o.insert(u"media", toJsonArray(media));
    if (replyTo)
        o.insert(u"replyTo", *replyTo);
    return o;
}

// Media

Decoded<Conversation::Media> Conversation::Media::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Media m;
    m.id = r.required<QString>(u"id");
    m.filename = r.optional<QString>(u"filename");
    m.mimeType = r.required<QString>(u"mimeType");
    m.sizeBytes = r.required<qint64>(u"sizeBytes");
    m.expiresAt = r.required<QString>(u"expiresAt");
    return r.finish(std::move(m));
}

QJsonObject Conversation::Media::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    if (filename)
        o.insert(u"filename", *filename);
    o.insert(u"mimeType", mimeType);
    o.insert(u"sizeBytes", sizeBytes);
    o.insert(u"expiresAt", expiresAt);
    return o;
}

// Reaction

Decoded<Conversation::Reaction::Author>
Conversation::Reaction::Author::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Author a;
    a.kind = r.required<QString>(u"kind");
    return r.finish(std::move(a));
}

QJsonObject Conversation::Reaction::Author::toJson() const
{
    QJsonObject o;
    o.insert(u"kind", kind);
    return o;
}

Decoded<Conversation::Reaction> Conversation::Reaction::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Reaction reaction;
    reaction.author = r.required<Author>(u"author");
    reaction.emoji = r.required<QString>(u"emoji");
    return r.finish(std::move(reaction));
}

QJsonObject Conversation::Reaction::toJson() const
{
    QJsonObject o;
    o.insert(u"author", author.toJson());
    o.insert(u"emoji", emoji);
    return o;
}

// Part

Decoded<Conversation::Part> Conversation::Part::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Part p;
    // The type is the only thing that can fail a part.
    p.type = r.required<QString>(u"type");
    if (!r.ok())
        return r.finish(std::move(p));

    if (p.type == u"file_reference") {
        p.fileId = r.lenient<QString>(u"fileId");
        p.label = r.lenient<QString>(u"label");
    } else if (p.type == u"app_reference") {
        p.appKey = r.lenient<QString>(u"appKey");
        p.accountId = r.lenient<QString>(u"accountId");
    }

    // Typed payloads come only with contract version 1; other versions keep just the type.
    if (r.lenient<qint64>(u"version") != 1)
        return p;

    if (p.type == u"connection_request") {
        p.requestId = lenientUuid(r, u"requestId");
    } else if (p.type == VaultWire::partType) {
        p.vaultRequestId = lenientUuid(r, u"requestId");
    } else if (p.type == u"browser_session") {
        p.sessionId = lenientUuid(r, u"sessionId");
    } else if (p.type == webhookKeyPartType) {
        p.webhookJobId = lenientUuid(r, u"jobId");
    } else if (p.type == u"email_draft") {
        // The draft's keys sit in the part object itself.
        if (auto draft = EmailDraftPart::fromJson(object))
            p.email = std::move(*draft);
    } else if (p.type == CalendarEventPart::partType) {
        if (auto event = CalendarEventPart::fromJson(object))
            p.calendar = std::move(*event);
    } else if (p.type == AssistantErrorPart::partType) {
        // An error part stays an error part even when its reason is unusable.
        p.failure = AssistantErrorPart{r.lenient<ConversationFailure>(u"reason")};
    }
    return p;
}

QJsonObject Conversation::Part::toJson() const
{
    QJsonObject o;
    o.insert(u"type", type);
    if (fileId)
        o.insert(u"fileId", *fileId);
    if (label)
        o.insert(u"label", *label);
    if (appKey)
        o.insert(u"appKey", *appKey);
    if (accountId)
        o.insert(u"accountId", *accountId);
    if (requestId || vaultRequestId || sessionId || email || calendar || webhookJobId || failure) {
        o.insert(u"version", 1);
        // Connection and vault requests share the key.
        if (requestId)
            o.insert(u"requestId", *requestId);
        else if (vaultRequestId)
            o.insert(u"requestId", *vaultRequestId);
    }
    if (sessionId)
        o.insert(u"sessionId", *sessionId);
    if (email)
        email->writeTo(o);
    if (calendar)
        calendar->writeTo(o);
    if (webhookJobId)
        o.insert(u"jobId", *webhookJobId);
    if (failure && failure->reason)
        o.insert(u"reason", failure->reason->toJson());
    return o;
}

} // namespace VorlaCore
