#include "wire/ConversationFailure.h"

#include "api/ServiceErrorText.h"

#include <QSet>

namespace VorlaCore {

namespace {

// Literals throughout: the sets may be built before this file's namespace-scope constants.
const QSet<QString>& knownTypes()
{
    static const QSet<QString> types{
        QStringLiteral("urn:skelvane:ai-gateway:problem:policy"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:authentication"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:payload-too-large"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:limit"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:timeout"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:invalid-request"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:provider"),
        QStringLiteral("urn:skelvane:ai-gateway:problem:malformed-response"),
    };
    return types;
}

const QSet<QString>& knownCodes()
{
    static const QSet<QString> codes{
        QStringLiteral("insufficient_credits"),    QStringLiteral("model_not_found"),
        QStringLiteral("model_protocol_mismatch"), QStringLiteral("missing_delegated_permission"),
        QStringLiteral("policy_denied"),
    };
    return codes;
}

const QSet<QString>& knownRetries()
{
    static const QSet<QString> retries{
        QStringLiteral("never"),
        QStringLiteral("backoff"),
        QStringLiteral("safe_before_response"),
    };
    return retries;
}

} // namespace

const QString ConversationFailure::policyProblem =
    QStringLiteral("urn:skelvane:ai-gateway:problem:policy");
const QString ConversationFailure::authenticationProblem =
    QStringLiteral("urn:skelvane:ai-gateway:problem:authentication");
const QString ConversationFailure::payloadTooLargeProblem =
    QStringLiteral("urn:skelvane:ai-gateway:problem:payload-too-large");
const QString ConversationFailure::limitProblem =
    QStringLiteral("urn:skelvane:ai-gateway:problem:limit");
const QString ConversationFailure::timeoutProblem =
    QStringLiteral("urn:skelvane:ai-gateway:problem:timeout");

const QString AssistantErrorPart::partType = QStringLiteral("error");

const QString& ChatFailureText::cannotReachMessage = ServiceErrorText::unreachable;

Decoded<ConversationFailure> ConversationFailure::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ConversationFailure failure;
    failure.type = r.required<QString>(u"type");
    failure.retry = r.required<QString>(u"retry");
    // The code only refines the text; a code this client does not know is forgotten.
    const std::optional<QString> code = r.lenient<QString>(u"code");
    if (code && knownCodes().contains(*code))
        failure.code = *code;
    if (r.ok() && !knownTypes().contains(failure.type))
        r.fail(DecodeError::invalidResponse(QStringLiteral("unknown problem type")));
    if (r.ok() && !knownRetries().contains(failure.retry))
        r.fail(DecodeError::invalidResponse(QStringLiteral("unknown retry value")));
    return r.finish(std::move(failure));
}

QJsonObject ConversationFailure::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), type);
    if (!code.isEmpty())
        object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("retry"), retry);
    return object;
}

QString ChatFailureText::failureMessage(const std::optional<ConversationFailure>& failure,
                                        bool scheduled)
{
    static const QString tryAgain = QStringLiteral("Request failed. Try again.");
    if (!failure)
        return tryAgain;
    const QString& type = failure->type;
    if (type == ConversationFailure::policyProblem) {
        if (failure->code == u"insufficient_credits") {
            return scheduled ? QStringLiteral("I couldn't run something I had scheduled because "
                                              "you're out of credits.")
                             : QStringLiteral("You\u2019re out of credits for now \U0001FAAB");
        }
        return QStringLiteral("Model access denied. Contact your admin.");
    }
    if (type == ConversationFailure::authenticationProblem)
        return QStringLiteral("Authentication failed. Contact support.");
    if (type == ConversationFailure::payloadTooLargeProblem)
        return QStringLiteral("Request too large. Try a smaller request.");
    if (type == ConversationFailure::limitProblem)
        return QStringLiteral("Service busy. Try again shortly.");
    if (type == ConversationFailure::timeoutProblem)
        return QStringLiteral("Request timed out. Try again.");
    if (failure->retry == u"never")
        return QStringLiteral("Request failed. Contact support.");
    return tryAgain;
}

QString ChatFailureText::transportFailureMessage(const ServiceError& error)
{
    if (const auto* apiError = std::get_if<APIError>(&error);
        apiError && apiError->kind() == APIError::Kind::Operation)
        return apiError->message();
    return cannotReachMessage;
}

} // namespace VorlaCore
