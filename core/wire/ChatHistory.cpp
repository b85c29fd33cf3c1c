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

bool isWebChatEcho(const ChatMessage& message, QStringView composedId)
{
    const auto& conversation = message.conversation;
    return conversation && conversation->channel == u"webchat" && conversation->sourceId &&
           composed(*conversation->sourceId) != composedId;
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

// What the display order reads of a message, kept together so that the sort does not
// chase each message through memory.
struct Row {
    std::optional<qint64> sequence;
    QStringView id;        // composed
    QStringView createdAt; // composed; read only for messages without a sequence
    const ChatMessage* message;
};

bool displayedBefore(const Row& a, const Row& b)
{
    if (a.sequence.has_value() != b.sequence.has_value())
        return a.sequence.has_value();
    if (a.sequence) {
        if (*a.sequence != *b.sequence)
            return *a.sequence < *b.sequence;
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
    // The table maps each id to its row; a row points into the argument lists, so messages
    // are copied once, at the end. Rows stay in the order ids were first seen, which for a
    // held list in display order leaves the sort little to do and reads memory in order.
    // A removed entry is a row without message.
    std::vector<Row> rows;
    rows.reserve(std::size_t(current.size() + incoming.size()));
    QHash<QStringView, std::size_t> table;
    table.reserve(current.size() + incoming.size());

    // Composed forms that differ from their text are kept here; moving a QString leaves its
    // characters in place, so views of them stay valid.
    std::vector<QString> composedTexts;
    const auto composedView = [&composedTexts](const QString& text) -> QStringView {
        QString form = composed(text);
        if (form.constData() == text.constData())
            return text;
        return composedTexts.emplace_back(std::move(form));
    };
    // Puts `message` in the row of `id`, or in a new row when the id has none.
    const auto store = [&](QStringView id, const ChatMessage& message) {
        Row row{message.sequence, id, {}, &message};
        if (!message.sequence)
            row.createdAt = composedView(message.createdAt);
        const auto it = table.constFind(id);
        if (it != table.cend()) {
            rows[*it] = row;
        } else {
            table.insert(id, rows.size());
            rows.push_back(row);
        }
    };

    for (const ChatMessage& message : current)
        store(composedView(message.id), message);

    for (const ChatMessage& message : incoming) {
        const QStringView id = composedView(message.id);
        const auto slot = table.constFind(id);
        const ChatMessage* held = slot != table.cend() ? rows[*slot].message : nullptr;
        if (held && heldCopyWins(*held, message))
            continue;
        // The service's copy of a message sent here names the optimistic copy as its
        // source; that copy goes even when this one is dropped just below.
        if (isWebChatEcho(message, id)) {
            const auto source = table.constFind(composedView(*message.conversation->sourceId));
            if (source != table.cend())
                rows[*source].message = nullptr;
        }
        // A copy from the live stream carries no sequence; the history's copy places the
        // message and is kept.
        if (held && held->sequence && !message.sequence)
            continue;
        store(id, message);
    }

    std::erase_if(rows, [](const Row& row) { return row.message == nullptr; });
    std::stable_sort(rows.begin(), rows.end(), displayedBefore);

    QList<ChatMessage> merged;
    merged.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        merged.append(*row.message);
    return merged;
}

} // namespace VorlaCore
