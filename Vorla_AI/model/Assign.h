#pragma once

#include <utility>

namespace VorlaShell {

// Stores `value` and answers whether that changed anything, so a setter emits only on change.
// A NaN is never equal to anything, so storing one always counts as a change.
template <typename T, typename U>
bool assign(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace VorlaShell
