/*
 * Moves a listed device's id and label into a record without setters.
 */
#include "lib/features/voice/domain/voice_audio_device.h"

#include <utility>

namespace nembra {

VoiceAudioDevice::VoiceAudioDevice(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
