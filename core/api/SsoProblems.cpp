/*
 * Builds the set once, on the first call, and returns a lasting reference to it.
 */
#include "api/SsoProblems.h"

namespace VorlaCore {

const QSet<QString>& ssoRequiredProblems()
{
    static const QSet<QString> problems{
        QStringLiteral("urn:vorla:problem:home-sso-required"),
        organizationSsoRequiredProblem,
    };
    return problems;
}

} // namespace VorlaCore
