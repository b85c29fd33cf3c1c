#pragma once

#include "json/JsonReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace VorlaCore {

// One page of hits of the conversation search. Decoded only.
struct ConversationSearch {
    struct Hit {
        QString id;
        QString author;
        QString text;

        static Decoded<Hit> fromJson(const QJsonObject& object);
        bool operator==(const Hit&) const = default;
    };

    QList<Hit> hits;
    QStringList degraded; // not interpreted here
    // The "cursor" of the following page; the key is "next_cursor", not "nextCursor".
    std::optional<QString> next_cursor;

    static Decoded<ConversationSearch> fromJson(const QJsonObject& object);
    bool operator==(const ConversationSearch&) const = default;
};

} // namespace VorlaCore
