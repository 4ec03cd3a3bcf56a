/*
 * Takes the fields by value and moves them into place unchecked.
 */
#include "lib/features/auth/domain/device_secret.h"

#include <utility>

namespace nembra {

DeviceSecret::DeviceSecret(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
