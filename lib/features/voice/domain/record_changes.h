#pragma once

#include <optional>

namespace nembra {

// The step every copyWith repeats: a value given in the changes replaces the field.
template <typename T>
void replaceIfGiven(T& field, const std::optional<T>& change) {
    if (change) {
        field = *change;
    }
}

// The same for a field that may be none; a given value can set it but never reset it.
template <typename T>
void replaceIfGiven(std::optional<T>& field, const std::optional<T>& change) {
    if (change) {
        field = *change;
    }
}

}  // namespace nembra
