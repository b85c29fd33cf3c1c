/*
 * Decodes agents and the answer on an agent's creation from JSON, and picks the member's assistant
 * out of a decoded list. Each decoder reads its members through one JsonReader and lets finish
 * give the result, so a failed read needs no check in between. The choice of assistant depends on
 * createdByCurrentUser staying optional through decoding.
 */
#include "wire/Agent.h"

namespace VorlaCore {

Decoded<Agent> Agent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Agent agent;
    agent.id = r.required<QUuid>(u"id");
    agent.name = r.required<QString>(u"name");
    agent.runtime = r.required<QString>(u"runtime");
    agent.createdByCurrentUser = r.optional<bool>(u"createdByCurrentUser");
    agent.billingLocked = r.optional<bool>(u"billingLocked");
    return r.finish(std::move(agent));
}

Decoded<AgentLifecycle::CreatedAgent>
AgentLifecycle::CreatedAgent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CreatedAgent agent;
    agent.id = r.required<QUuid>(u"id");
    agent.name = r.required<QString>(u"name");
    return r.finish(std::move(agent));
}

Decoded<AgentLifecycle::Failure> AgentLifecycle::Failure::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Failure failure;
    failure.title = r.required<QString>(u"title");
    failure.description = r.required<QString>(u"description");
    return r.finish(std::move(failure));
}

Decoded<AgentLifecycle> AgentLifecycle::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AgentLifecycle lifecycle;
    // Kept as plain text, so a state name new to this client still decodes.
    lifecycle.state = r.required<QString>(u"state");
    lifecycle.failure = r.optional<Failure>(u"failure");
    lifecycle.agent = r.optional<CreatedAgent>(u"agent");
    lifecycle.message = r.optional<QString>(u"message");
    return r.finish(std::move(lifecycle));
}

// One pass in list order. Assistants flagged false, absent, true give the third; without the
// third, the second; a lone false gives none.
std::optional<Agent> assistantAgent(const QList<Agent>& agents)
{
    std::optional<Agent> firstUnstated;
    for (const Agent& agent : agents) {
        if (agent.runtime != u"assistant")
            continue;
        // Tests presence, not value; the dereference below relies on this branch having left the
        // loop.
        if (!agent.createdByCurrentUser) {
            if (!firstUnstated)
                firstUnstated = agent;
            continue;
        }
        // The member's own assistant wins over any earlier one of unstated creator.
        if (*agent.createdByCurrentUser)
            return agent;
    }
    return firstUnstated;
}

} // namespace VorlaCore
