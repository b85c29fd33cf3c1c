#pragma once

#include "api/APIClient.h"
#include "approvals/ApprovalCards.h"

#include <QString>
#include <QUuid>

namespace VorlaCore {

struct ApprovalCalls final {
    ApprovalCalls() = delete;

    static const QString notConfirmedText;

    // POST "{}" to ".../assistant-approvals/actions/<id>/approve" (or "/cancel"), the id as
    // one path segment. The answer is mapped here, not by the client's error table: a 409
    // "approval_action_failed" is the outcome Failed, not an error.
    [[nodiscard]] static RequestHandle
    decideApproval(APIClient& client, const QUuid& agent, const QString& actionId, bool approve,
                   APIClient::ResultCallback<ApprovalDecisionOutcome> done);

    // The mapping of one HTTP answer, for the request above.
    static ServiceResult<ApprovalDecisionOutcome>
    decisionOutcome(const Response& response, const QString& actionId, bool approve);
};

} // namespace VorlaCore
