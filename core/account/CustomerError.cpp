/*
 * Chooses the member's sentence by error kind or by HTTP status, and hands back the caller's
 * fallback for the rest.
 */
#include "account/CustomerError.h"

namespace VorlaCore {

QString CustomerError::customerMessage(const APIError& error, const QString& fallback)
{
    // Every kind is listed and there is no default, so compilers that check enum switches can
    // point out a new kind.
    switch (error.kind()) {
    case APIError::Kind::Operation:
        return error.message(); // even when empty: the service chose the words
    case APIError::Kind::SignedOut:
        return sessionExpired;
    case APIError::Kind::Unavailable:
    case APIError::Kind::Forbidden:
    case APIError::Kind::SsoRequired:
    case APIError::Kind::InvalidResponse:
        break;
    }
    return fallback;
}

QString CustomerError::customerMessage(const AccountRequestError& error, const QString& fallback)
{
    if (error.status == 401)
        return sessionExpired;
    if (error.status == 429)
        return rateLimited;
    return fallback;
}

} // namespace VorlaCore
