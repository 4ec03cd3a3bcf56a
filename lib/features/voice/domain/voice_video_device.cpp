/*
 * Moves a camera's id into a record that has no setters.
 */
#include "lib/features/voice/domain/voice_video_device.h"

#include <utility>

namespace nembra {

VoiceVideoDevice::VoiceVideoDevice(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
