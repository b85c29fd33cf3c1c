#include "wire/ChatHistory.h"

#include "text/CanonicalText.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace VorlaCore {

namespace {

// Ids and creation texts compare as canonically equivalent texts do: by their composed
// forms. Composing ASCII (every id and time stamp the service writes) costs no copy.
QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool isWebChatEcho(const ChatMessage& message, const QString& idKey)
{
    const auto& conversation = message.conversation;
    return conversation && conversation->channel == u"webchat" && conversation->sourceId &&
           composed(*conversation->sourceId) != idKey;
}

// Whether the held copy keeps its place against an incoming one of the same id.
bool heldCopyWins(const ChatMessage& held, const ChatMessage& incoming)
{
    // A deleted copy is replaced only by another deleted copy.
    if (held.isDeleted() && !incoming.isDeleted())
        return true;
    if (held.conversation && incoming.conversation) {
        const qint64 heldRevision = held.conversation->revision;
        const qint64 incomingRevision = incoming.conversation->revision;
        if (incomingRevision != heldRevision)
            return incomingRevision < heldRevision;
        return incoming.changeSequence.value_or(0) < held.changeSequence.value_or(0);
    }
    return false;
}

struct Row {
    const ChatMessage* message;
    QString id;        // composed
    QString createdAt; // composed, read only for messages without a sequence
};

bool displayedBefore(const Row& a, const Row& b)
{
    const std::optional<qint64>& p = a.message->sequence;
    const std::optional<qint64>& q = b.message->sequence;
    if (p.has_value() != q.has_value())
        return p.has_value();
    if (p) {
        if (*p != *q)
            return *p < *q;
    } else if (const int order = compareCodePoints(a.createdAt, b.createdAt)) {
        return order < 0;
    }
    return compareCodePoints(a.id, b.id) < 0;
}

} // namespace

Decoded<ChatHistory> ChatHistory::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ChatHistory page;
    page.messages = r.required<QList<ChatMessage>>(u"messages");
    page.nextCursor = r.optional<QString>(u"nextCursor");
    return r.finish(std::move(page));
}

QList<ChatMessage> mergeChatHistory(const QList<ChatMessage>& current,
                                    const QList<ChatMessage>& incoming)
{
    // The table points into the two argument lists; messages are copied once, at the end.
    QHash<QString, const ChatMessage*> table;
    table.reserve(current.size() + incoming.size());
    for (const ChatMessage& message : current)
        table.insert(composed(message.id), &message);

    for (const ChatMessage& message : incoming) {
        const QString id = composed(message.id);
        const ChatMessage* held = table.value(id, nullptr);
        if (held && heldCopyWins(*held, message))
            continue;
        // The service's copy of a message sent here names the optimistic copy as its
        // source; that copy goes even when this one is dropped just below.
        if (isWebChatEcho(message, id))
            table.remove(composed(*message.conversation->sourceId));
        // A copy from the live stream carries no sequence; the history's copy places the
        // message and is kept.
        if (held && held->sequence && !message.sequence)
            continue;
        table.insert(id, &message);
    }

    std::vector<Row> rows;
    rows.reserve(std::size_t(table.size()));
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const ChatMessage* message = it.value();
        rows.push_back(
            {message, it.key(), message->sequence ? QString() : composed(message->createdAt)});
    }
    std::stable_sort(rows.begin(), rows.end(), displayedBefore);

    QList<ChatMessage> merged;
    merged.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        merged.append(*row.message);
    return merged;
}

} // namespace VorlaCore
