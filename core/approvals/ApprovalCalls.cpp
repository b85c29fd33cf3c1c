/*
 * Sends the member's decision on a waiting action and turns the answer into an outcome or an
 * error. decideApproval() passes on a failure that has no response and gives every response to
 * decisionOutcome(), which needs the original id and choice to interpret it.
 */
#include "approvals/ApprovalCalls.h"

#include "approvals/ApprovalWire.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VorlaCore {

const QString ApprovalCalls::notConfirmedText =
    QStringLiteral("The approval change was not confirmed. Check the waiting action before "
                   "retrying.");

RequestHandle ApprovalCalls::decideApproval(APIClient& client, const QUuid& agent,
                                            const QString& actionId, bool approve,
                                            APIClient::ResultCallback<ApprovalDecisionOutcome> done)
{
    const QString decision = approve ? QStringLiteral("approve") : QStringLiteral("cancel");
    // The callback holds its own copy of the id, so it does not depend on the caller's string
    // still existing when the answer arrives.
    return client.performUnmapped(
        {.method = "POST",
         .path = approvalsPath(agent).appending(u"/actions"),
         .segments = {actionId, decision},
         .body = QByteArray("{}")},
        [actionId, approve, done = std::move(done)](ServiceResult<Response> response) {
            if (!response)
                return done(std::unexpected(std::move(response.error())));
            done(decisionOutcome(*response, actionId, approve));
        });
}

ServiceResult<ApprovalDecisionOutcome>
ApprovalCalls::decisionOutcome(const Response& response, const QString& actionId, bool approve)
{
    if (response.status == 401)
        return std::unexpected(APIError::signedOut());
    if (response.status >= 200 && response.status <= 299) {
        const Decoded<ApprovalDecision> decision = decodeBody<ApprovalDecision>(response.body);
        // A success status is not enough: the body must decode and name the same action. Only the
        // answered id is lower-cased, so `actionId` must already be in lower case.
        if (!decision || decision->id.toLower() != actionId)
            return std::unexpected(APIError::operation(notConfirmedText));
        // The outcome follows the choice that was sent, not a field of the answer.
        return approve ? ApprovalDecisionOutcome::done() : ApprovalDecisionOutcome::dismissed();
    }
    // A body that is not a JSON object becomes an empty object, so both values are missing and the
    // final return uses the fixed text.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    const QJsonValue message = body.value(QLatin1StringView("message"));
    const QJsonValue error = body.value(QLatin1StringView("error"));
    // Judged by the body alone, whatever the status; without a string message it falls through to
    // an error.
    if (error.isString() && error.toString() == QLatin1StringView("approval_action_failed") &&
        message.isString())
        return ApprovalDecisionOutcome::failed(message.toString());
    return std::unexpected(
        APIError::operation(message.isString() ? message.toString() : notConfirmedText));
}

} // namespace VorlaCore
