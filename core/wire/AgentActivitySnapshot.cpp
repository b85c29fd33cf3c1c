/*
 * Decodes a snapshot of the assistant's activity from nested JSON and answers two questions about
 * it: which entry is current, and what to call an entry. The decoders nest as the data does, from
 * snapshot to entries to details to steps. Entry choice reads the executions, time stamps and ids;
 * the label reads the type and the number of executions.
 */
#include "wire/AgentActivitySnapshot.h"

#include "text/CanonicalText.h"

namespace VorlaCore {

// ChatEvent::fromJson compares this text exactly; a snapshot naming another version becomes an
// Unknown event.
const QString AgentActivitySnapshot::supportedContractVersion = QStringLiteral("skelvane.todos/1");

Decoded<AgentActivitySnapshot::Detail::Step>
AgentActivitySnapshot::Detail::Step::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Step step;
    step.id = r.required<QString>(u"id");
    step.label = r.required<QString>(u"label");
    step.status = r.required<QString>(u"status");
    return r.finish(std::move(step));
}

Decoded<AgentActivitySnapshot::Detail>
AgentActivitySnapshot::Detail::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Detail detail;
    detail.type = r.required<QString>(u"type");
    detail.summary = r.required<QString>(u"summary");
    detail.explanation = r.optional<QString>(u"explanation");
    // An absent list stays distinct from an empty one here, though ChatActivity shows progress for
    // neither.
    detail.steps = r.optional<QList<Step>>(u"steps");
    detail.site = r.optional<QString>(u"site");
    return r.finish(std::move(detail));
}

Decoded<AgentActivitySnapshot::Entry>
AgentActivitySnapshot::Entry::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Entry entry;
    entry.id = r.required<QString>(u"id");
    entry.revision = r.required<qint64>(u"revision");
    entry.updatedAt = r.required<double>(u"updatedAt");
    entry.activity = r.required<Detail>(u"activity");
    entry.executions = r.required<QList<qint64>>(u"executions");
    return r.finish(std::move(entry));
}

Decoded<AgentActivitySnapshot> AgentActivitySnapshot::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AgentActivitySnapshot snapshot;
    snapshot.contractVersion = r.required<QString>(u"contractVersion");
    snapshot.observedAt = r.required<double>(u"observedAt");
    snapshot.mainRunning = r.required<bool>(u"mainRunning");
    snapshot.activities = r.required<QList<Entry>>(u"activities");
    return r.finish(std::move(snapshot));
}

QString AgentActivitySnapshot::Entry::label() const
{
    if (activity.type == u"browsing")
        return QStringLiteral("Browsing");
    // A plan with one execution is Working, with two or none Reasoning. Steps are not looked at,
    // unlike in ChatActivity's stateOfEntry.
    if (activity.type == u"plan" && executions.size() == 1)
        return QStringLiteral("Working");
    return QStringLiteral("Reasoning");
}

std::optional<AgentActivitySnapshot::Entry> AgentActivitySnapshot::currentEntry() const
{
    // Points into activities and is copied only on return.
    const Entry* best = nullptr;
    for (const Entry& entry : activities) {
        if (entry.executions.isEmpty())
            continue;
        // Entries b at 5, c at 7 and a at 7 give a: c wins on time, then a on the tie.
        if (!best || entry.updatedAt > best->updatedAt ||
            (entry.updatedAt == best->updatedAt && canonicallyLess(entry.id, best->id)))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace VorlaCore
