/*
 * Moves the device's fields into place as given, flags included.
 */
#include "lib/features/auth/domain/user_device.h"

#include <utility>

namespace nembra {

UserDevice::UserDevice(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
