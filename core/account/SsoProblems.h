#pragma once

#include <QSet>
#include <QString>

namespace VorlaCore {

// The problem types by which the service demands company single sign-on (exact match).
const QSet<QString>& ssoRequiredProblems();

// The member of that set by which the onboarding load flags the workspace's own sign-on.
inline const QString organizationSsoRequiredProblem =
    QStringLiteral("urn:vorla:problem:organization-sso-required");

} // namespace VorlaCore
