#pragma once

#include "api/APIClient.h"

#include <QTest>

#include <optional>

namespace VorlaTest {

// Starts a call that reports through a callback and runs the event loop until it has
// reported (or five seconds pass). Answers the result, or nothing on a time-out.
template <typename T, typename Start>
std::optional<T> await(Start&& start)
{
    std::optional<T> result;
    VorlaCore::RequestHandle handle =
        start([&result](T value) { result.emplace(std::move(value)); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
    return result;
}

template <typename T>
const T* errorAs(const VorlaCore::ServiceError& error)
{
    return std::get_if<T>(&error);
}

// `await` of a service call answering a ServiceResult<T>.
template <typename T, typename Start>
std::optional<VorlaCore::ServiceResult<T>> call(Start start)
{
    return await<VorlaCore::ServiceResult<T>>(std::move(start));
}

// One line per failure, so that tables can say which failure they expect.
inline QString describe(const VorlaCore::ServiceError& error)
{
    using VorlaCore::APIError;
    if (const auto* api = errorAs<APIError>(error)) {
        switch (api->kind()) {
        case APIError::Kind::Unavailable:
            return QStringLiteral("unavailable %1").arg(api->status());
        case APIError::Kind::Operation:
            return QStringLiteral("operation: ") + api->message();
        case APIError::Kind::SignedOut:
            return QStringLiteral("signed out");
        case APIError::Kind::Forbidden:
            return QStringLiteral("forbidden");
        case APIError::Kind::SsoRequired:
            return QStringLiteral("sso required");
        case APIError::Kind::InvalidResponse:
            return QStringLiteral("invalid response");
        }
    }
    if (const auto* decode = errorAs<VorlaCore::DecodeError>(error))
        return QStringLiteral("decode %1 at '%2'").arg(int(decode->kind)).arg(decode->path);
    return QStringLiteral("transport");
}

} // namespace VorlaTest
