#pragma once

#include <utility>

namespace VorlaShell {

// Stores `value` and answers whether that changed anything, so a setter emits only on change.
template <typename T>
bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace VorlaShell
