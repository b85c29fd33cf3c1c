#pragma once

#include "api/ServiceError.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace VorlaCore {

// Why the assistant's work failed: the "reason" of an "error" chat part. Built memberwise
// without checks; decoding accepts only the known problem types and retry values.
struct ConversationFailure {
    QString type;  // a problem type URN
    QString code;  // empty when absent or unknown
    QString retry; // "never", "backoff" or "safe_before_response"

    // The problem types that have member-facing texts of their own.
    static const QString policyProblem;
    static const QString authenticationProblem;
    static const QString payloadTooLargeProblem;
    static const QString limitProblem;
    static const QString timeoutProblem;

    // Unknown type or retry: DecodeError of kind InvalidResponse. Missing or non-string
    // type or retry: the reader's own error. An unusable or unknown code reads as empty.
    static Decoded<ConversationFailure> fromJson(const QJsonObject& object);
    // "type", "code" only when non-empty, "retry".
    QJsonObject toJson() const;

    bool operator==(const ConversationFailure&) const = default;
};

// The payload of an "error" chat part; `reason` is empty when the part gave no usable one.
struct AssistantErrorPart {
    std::optional<ConversationFailure> reason;

    static const QString partType; // "error"

    bool operator==(const AssistantErrorPart&) const = default;
};

// One sentence for the member about a failed turn or a failed service call.
struct ChatFailureText final {
    ChatFailureText() = delete;

    static const QString& cannotReachMessage;

    // `scheduled` says whether the failed work was something the assistant had scheduled;
    // it only picks between the two out-of-credits texts.
    static QString failureMessage(const std::optional<ConversationFailure>& failure,
                                  bool scheduled);
    // The message of an operation error unchanged; `cannotReachMessage` for anything else.
    static QString transportFailureMessage(const ServiceError& error);
};

} // namespace VorlaCore
