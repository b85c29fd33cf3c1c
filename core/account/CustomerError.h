#pragma once

#include "account/AccountRequestError.h"
#include "api/APIError.h"
#include "api/ServiceErrorText.h"

#include <QString>

#include <variant>

namespace VorlaCore {

// One sentence for the member from any error of a service call. The caller's fallback names
// what failed; it is replaced only by a message the service wrote for the member, an
// expired session or the rate limit. detail, code and type of an AccountRequestError are
// not read here: callers that word problems test them first.
struct CustomerError final {
    CustomerError() = delete;

    static inline const QString& connectionFallback = ServiceErrorText::unreachable;
    static inline const QString& sessionExpired = ServiceErrorText::sessionExpired;
    static inline const QString& rateLimited = ServiceErrorText::rateLimited;
    static inline const QString fileOperationUnconfirmed =
        QStringLiteral("The file operation was not confirmed. Refresh and check before retrying.");
    static inline const QString& filesUnavailable = ServiceErrorText::filesUnavailable;

    static QString customerMessage(const APIError& error, const QString& fallback);
    static QString customerMessage(const AccountRequestError& error, const QString& fallback);
    // Any other error (no answer, a cancellation, a body that did not decode): the fallback.
    template <typename Error>
    static QString customerMessage(const Error&, const QString& fallback)
    {
        return fallback;
    }
    // A failure variant (ServiceError, AccountFailure, ...) by the error it holds.
    template <typename... Errors>
    static QString customerMessage(const std::variant<Errors...>& error, const QString& fallback)
    {
        return std::visit([&fallback](const auto& held) { return customerMessage(held, fallback); },
                          error);
    }

    template <typename Error>
    static QString customerMessageDefault(const Error& error)
    {
        return customerMessage(error, connectionFallback);
    }
};

} // namespace VorlaCore
