/*
 * Moves the chosen device ids into a record that has no setters.
 */
#include "lib/features/voice/domain/audio_device_preferences.h"

#include <utility>

namespace nembra {

AudioDevicePreferences::AudioDevicePreferences(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
