#pragma once

#include "api/StagingAPI.h"
#include "json/JsonReader.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// What the member's assistant is doing at one moment, as carried by the "todo_activity"
// chat event. Decoded only.
struct AgentActivitySnapshot {
    struct Detail {
        struct Step {
            QString id;
            QString label;
            QString status;

            static Decoded<Step> fromJson(const QJsonObject& object);
            bool operator==(const Step&) const = default;
        };

        QString type; // "browsing", "plan", or a kind this client does not read
        QString summary;
        std::optional<QString> explanation;
        std::optional<QList<Step>> steps;
        std::optional<QString> site;

        static Decoded<Detail> fromJson(const QJsonObject& object);
        bool operator==(const Detail&) const = default;
    };

    struct Entry {
        QString id;
        qint64 revision = 0;
        double updatedAt = 0; // a time stamp; only ever compared
        Detail activity;
        QList<qint64> executions;

        // "Browsing", "Working" or "Reasoning".
        QString label() const;

        static Decoded<Entry> fromJson(const QJsonObject& object);
        bool operator==(const Entry&) const = default;
    };

    // The only contract version this client understands ("skelvane.todos/1").
    static const QString supportedContractVersion;
    // The query item by which the chat socket asks for snapshots ("include_todos").
    static constexpr const QString& queryItemName = StagingAPI::includeTodosQueryName;

    QString contractVersion;
    double observedAt = 0;
    bool mainRunning = false;
    QList<Entry> activities;

    // The entry with executions and the latest `updatedAt`, ties going to the lowest id in
    // code point order; none when no entry has executions.
    std::optional<Entry> currentEntry() const;

    static Decoded<AgentActivitySnapshot> fromJson(const QJsonObject& object);
    bool operator==(const AgentActivitySnapshot&) const = default;
};

} // namespace VorlaCore
