/*
 * Takes over the fields of a finished call, with no setters afterwards.
 */
#include "lib/features/voice/domain/completed_voice_call.h"

#include <utility>

namespace nembra {

CompletedVoiceCall::CompletedVoiceCall(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
