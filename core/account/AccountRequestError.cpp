#include "account/AccountRequestError.h"

#include "account/ErrorBody.h"
#include "api/ServiceErrorText.h"

namespace VorlaCore {

AccountRequestError AccountRequestError::fromResponse(int status, const QByteArray& body)
{
    const QJsonObject object = errorBodyObject(body);
    return AccountRequestError{
        status,
        errorBodyText(object, u"code", u"error"),
        errorBodyText(object, u"type"),
        errorBodyText(object, u"detail", u"message"),
    };
}

QString AccountRequestError::errorDescription() const
{
    if (status == 429)
        return ServiceErrorText::rateLimited;
    // A present but empty detail stays empty: the service chose to say nothing more.
    if (detail)
        return *detail;
    return QStringLiteral("The request could not be completed. Try again.");
}

} // namespace VorlaCore
