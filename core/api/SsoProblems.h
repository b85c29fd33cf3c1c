#pragma once

#include <QSet>
#include <QString>

namespace VorlaCore {

// The problem type of a 403 that demands the company's own sign-on for the organization.
// The onboarding load compares a 403's type with this member alone.
inline const QString organizationSsoRequiredProblem =
    QStringLiteral("urn:vorla:problem:organization-sso-required");

// The problem types by which the service demands company single sign-on (exact match).
const QSet<QString>& ssoRequiredProblems();

} // namespace VorlaCore
