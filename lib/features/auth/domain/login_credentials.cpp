/*
 * Moves the submitted fields into place; it does no trimming itself.
 */
#include "lib/features/auth/domain/login_credentials.h"

#include <utility>

namespace nembra {

LoginCredentials::LoginCredentials(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
