/*
 * Derives what the user sees of the assistant's work: a compact island state and a receipt for
 * each numbered member message. The island state comes from the snapshot's current entry, or else
 * from the main run and the last message. Receipts take two passes, first over the turns to map
 * message ids to receipts, then over the messages to fill the gaps by comparing sequences with the
 * newest reply. Everything is computed from the arguments, with no state kept between calls.
 */
#include "wire/ChatActivity.h"

#include "text/CanonicalText.h"

#include <QUrl>

#include <algorithm>

namespace VorlaCore {

namespace {

// The host when the site reads as a URL that has one; the text unchanged otherwise (a bare
// word or a name without a scheme has no host).
QString siteHost(const QString& site)
{
    // Strict parsing makes malformed text invalid instead of repairing it, so such text is shown
    // as it came.
    const QUrl url(site, QUrl::StrictMode);
    if (!url.isValid())
        return site;
    const QString host = url.host();
    return host.isEmpty() ? site : host;
}

// Browsing needs a site, and a plan needs exactly one execution and at least one step. An entry
// that falls short, or is of another type, still shows its summary as Reasoning.
IslandState stateOfEntry(const AgentActivitySnapshot::Entry& entry)
{
    const AgentActivitySnapshot::Detail& detail = entry.activity;
    if (detail.type == u"browsing" && detail.site)
        return {IslandState::Browsing{siteHost(*detail.site), detail.summary}};
    if (detail.type == u"plan" && entry.executions.size() == 1 && detail.steps &&
        !detail.steps->isEmpty()) {
        // The check for an empty list above keeps the divisor from being zero. One step "done" out
        // of four gives 0.25; other statuses count as not done.
        const auto done = std::count_if(detail.steps->cbegin(), detail.steps->cend(),
                                        [](const auto& step) { return step.status == u"done"; });
        return {IslandState::Working{detail.summary, double(done) / double(detail.steps->size())}};
    }
    return {IslandState::Reasoning{detail.summary}};
}

} // namespace

QString label(MessageReceipt receipt)
{
    switch (receipt) {
    case MessageReceipt::Saved:
        return QStringLiteral("Sent");
    case MessageReceipt::Received:
        return QStringLiteral("Received");
    case MessageReceipt::Working:
        return QStringLiteral("Vorla is on it");
    }
    return {};
}

// Texts are compared by canonical equivalence here and in the two operators below, where a
// defaulted operator would compare code units. The defaulted comparison of IslandState goes
// through these.
bool IslandState::Reasoning::operator==(const Reasoning& other) const
{
    return canonicallyEqual(summary, other.summary);
}

bool IslandState::Working::operator==(const Working& other) const
{
    return canonicallyEqual(step, other.step) && progress == other.progress;
}

bool IslandState::Browsing::operator==(const Browsing& other) const
{
    return canonicallyEqual(site, other.site) && canonicallyEqual(step, other.step);
}

IslandState ChatActivity::islandState(const std::optional<AgentActivitySnapshot>& snapshot,
                                      const QList<ChatMessage>& messages,
                                      const std::optional<ChatMessage>& message)
{
    if (!snapshot)
        return {IslandState::Idle{}};
    // The current entry alone decides; whether the main run goes on does not matter then.
    if (const auto entry = snapshot->currentEntry())
        return stateOfEntry(*entry);

    // Points at the caller's message or into the list, so neither may change before the test
    // below.
    const ChatMessage* last = message ? &*message : nullptr;
    if (!last && !messages.isEmpty())
        last = &messages.last();
    // Direction "in" marks the member's messages and "out" the replies, so a last message that is
    // a reply gives Idle even during a run.
    if (snapshot->mainRunning && last && last->direction == u"in")
        return {IslandState::Thinking{}};
    return {IslandState::Idle{}};
}

// A start outranks the state text: a turn still "queued" but already started is Working. One not
// started and in any other state is Saved.
MessageReceipt ChatActivity::turnReceipt(QStringView state, bool started)
{
    if (started)
        return MessageReceipt::Working;
    if (state == u"queued")
        return MessageReceipt::Received;
    return MessageReceipt::Saved;
}

QHash<QString, MessageReceipt> ChatActivity::messageReceipts(const QList<TurnReceipt>& turns,
                                                             const QList<ChatMessage>& messages)
{
    QHash<QString, MessageReceipt> byTurn;
    for (const TurnReceipt& turn : turns) {
        for (const std::optional<QString>& id : turn.messageIds) {
            // Inserting replaces an earlier value, so the later turn in the list wins when two
            // name the same message.
            if (id)
                byTurn.insert(*id, turn.receipt);
        }
    }

    // The highest sequence is sought instead of the last reply, so the messages need not be in
    // order; replies at 4, 9 and 7 give 9.
    std::optional<qint64> newestReply;
    for (const ChatMessage& m : messages) {
        if (m.direction == u"out" && m.sequence)
            newestReply = std::max(newestReply.value_or(*m.sequence), *m.sequence);
    }

    QHash<QString, MessageReceipt> receipts;
    for (const ChatMessage& m : messages) {
        // Replies and messages without a sequence get no entry, so a lookup of their ids finds
        // nothing.
        if (m.direction != u"in" || !m.sequence)
            continue;
        // With the newest reply at 9, a message no turn names is Working at 7 and Saved at 10. A
        // turn that names it decides first, whatever the replies.
        if (const auto it = byTurn.constFind(m.id); it != byTurn.constEnd())
            receipts.insert(m.id, *it);
        else if (newestReply && *newestReply > *m.sequence)
            // The assistant has answered past this message, so a turn must be on it.
            receipts.insert(m.id, MessageReceipt::Working);
        else
            receipts.insert(m.id, MessageReceipt::Saved);
    }
    return receipts;
}

QHash<QString, MessageReceipt> ChatActivity::messageReceipts(const QList<ConversationTurn>& turns,
                                                             const QList<ChatMessage>& messages)
{
    QList<TurnReceipt> reduced;
    reduced.reserve(turns.size());
    for (const ConversationTurn& turn : turns) {
        // Only the presence of startedAt counts, not its value.
        TurnReceipt r{turnReceipt(turn.state, turn.startedAt.has_value()), {}};
        r.messageIds.reserve(turn.inputs.size());
        for (const ConversationTurn::Input& input : turn.inputs)
            r.messageIds.append(input.messageId);
        reduced.append(std::move(r));
    }
    return messageReceipts(reduced, messages);
}

} // namespace VorlaCore
