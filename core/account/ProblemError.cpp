/*
 * Combines the status with whatever text the lenient readers find in the body.
 */
#include "account/ProblemError.h"

#include "account/ErrorBody.h"

namespace VorlaCore {

ProblemError ProblemError::fromResponse(int status, const QByteArray& body)
{
    return ProblemError{status, errorBodyText(errorBodyObject(body), u"detail", u"message")};
}

} // namespace VorlaCore
