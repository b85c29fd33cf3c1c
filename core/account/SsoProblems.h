#pragma once

#include <QSet>
#include <QString>

namespace VorlaCore {

// The problem types by which the service demands company single sign-on (exact match).
const QSet<QString>& ssoRequiredProblems();

} // namespace VorlaCore
