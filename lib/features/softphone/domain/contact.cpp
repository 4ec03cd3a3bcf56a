/*
 * Moves the given fields into the contact without checking them.
 */
#include "lib/features/softphone/domain/contact.h"

#include <utility>

namespace nembra {

Contact::Contact(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
