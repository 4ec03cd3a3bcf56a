/*
 * Hands the shared message to runtime_error as a std::string, so what() returns the same sentence.
 */
#include "lib/features/account/data/stale_session_error.h"

namespace nembra {

StaleSessionError::StaleSessionError() : std::runtime_error(kMessage.toStdString()) {}

}  // namespace nembra
