#pragma once

#include <string_view>

namespace ortane {

// The states a transaction can be in; which kind uses which is up to the kind.
enum class TransactionState {
    TRYING,
    PROCEEDING,
    CALLING,
    ACCEPTED,
    COMPLETED,
    TERMINATED,
    CONFIRMED
};

// "TransactionState.TRYING" and so on.
std::string_view toString(TransactionState state);

}  // namespace ortane
