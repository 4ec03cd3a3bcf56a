/*
 * Moves both halves and their errors in as given.
 */
#include "lib/features/softphone/domain/voicemail_details.h"

#include <utility>

namespace nembra {

VoicemailDetails::VoicemailDetails(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
