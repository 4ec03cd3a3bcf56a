/*
 * Moves the given fields into the row as they are.
 */
#include "lib/features/softphone/domain/recent_call.h"

#include <utility>

namespace nembra {

RecentCall::RecentCall(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
