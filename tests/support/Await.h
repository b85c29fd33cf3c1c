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

} // namespace VorlaTest
