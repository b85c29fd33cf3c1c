#pragma once

#include "wire/ChatMessage.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace VorlaCore {

// A workspace file (with a file id) or an account of a connected outside app (without one)
// that an outgoing message carries and a mention span points at. Encoded only.
struct MessageReference {
    std::optional<QString> fileId{};
    std::optional<QString> appKey{};
    std::optional<QString> accountId{};
    QString label{};

    static MessageReference file(const QString& fileId, const QString& label);
    static MessageReference app(const QString& appKey, const std::optional<QString>& accountId,
                                const QString& label);

    // "file:<fileId>", or "app:<appKey>:<accountId>" with absent texts written empty.
    QString id() const;

    // A file reference writes "type", "fileId" and "label". An app reference writes
    // "type", "appKey" (null when absent) and "accountId" when present, never its label.
    QJsonObject toJson() const;

    // The message part this reference becomes: "file_reference" with a file id, else
    // "app_reference"; the four texts are copied whatever the type.
    ChatMessage::Conversation::Part toPart() const;

    // Texts compare by canonical equivalence.
    bool operator==(const MessageReference& other) const;
};

} // namespace VorlaCore
