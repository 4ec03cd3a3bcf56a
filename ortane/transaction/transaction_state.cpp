/*
 * Maps each transaction state to a fixed text; the switch has no default, so compilers that check
 * enum switches can report a state added without a text.
 */
#include "ortane/transaction/transaction_state.h"

namespace ortane {

std::string_view toString(TransactionState state) {
    switch (state) {
        case TransactionState::TRYING:
            return "TransactionState.TRYING";
        case TransactionState::PROCEEDING:
            return "TransactionState.PROCEEDING";
        case TransactionState::CALLING:
            return "TransactionState.CALLING";
        case TransactionState::ACCEPTED:
            return "TransactionState.ACCEPTED";
        case TransactionState::COMPLETED:
            return "TransactionState.COMPLETED";
        case TransactionState::TERMINATED:
            return "TransactionState.TERMINATED";
        case TransactionState::CONFIRMED:
            return "TransactionState.CONFIRMED";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "TransactionState.unknown";
}

}  // namespace ortane
