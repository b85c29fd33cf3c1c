/*
 * Builds the set of sign-on problem types once, on first call, and shares it by reference.
 */
#include "account/SsoProblems.h"

namespace VorlaCore {

const QSet<QString>& ssoRequiredProblems()
{
    static const QSet<QString> problems{
        QStringLiteral("urn:vorla:problem:home-sso-required"),
        QStringLiteral("urn:vorla:problem:organization-sso-required"),
    };
    return problems;
}

} // namespace VorlaCore
