#pragma once

#include "json/JsonReader.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// One element of GET /api/v1/agents. Built as Agent{id, name, runtime,
// createdByCurrentUser, billingLocked}.
struct Agent {
    QUuid id;
    QString name;
    QString runtime;
    // Three states: absent, false and true. The assistant choice treats absent and false
    // differently.
    std::optional<bool> createdByCurrentUser;
    std::optional<bool> billingLocked;

    static Decoded<Agent> fromJson(const QJsonObject& object);
    bool operator==(const Agent&) const = default;
};

// The answer of GET on an agent's lifecycle path, polled while an agent is being created.
struct AgentLifecycle {
    struct CreatedAgent {
        QUuid id;
        QString name;

        static Decoded<CreatedAgent> fromJson(const QJsonObject& object);
    };

    struct Failure {
        QString title;
        QString description;

        static Decoded<Failure> fromJson(const QJsonObject& object);
    };

    QString state;
    std::optional<Failure> failure;
    std::optional<CreatedAgent> agent;
    std::optional<QString> message;

    static Decoded<AgentLifecycle> fromJson(const QJsonObject& object);
};

// The member's assistant among `agents`: of the agents with runtime "assistant" that the
// member created or whose creator is not stated, the first the member created, else the
// first of them. None when no agent qualifies.
std::optional<Agent> assistantAgent(const QList<Agent>& agents);

} // namespace VorlaCore
