/*
 * Moves the recording in unchecked; the caller must supply non-empty bytes.
 */
#include "lib/features/softphone/domain/voicemail_audio.h"

#include <utility>

namespace nembra {

VoicemailAudio::VoicemailAudio(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
