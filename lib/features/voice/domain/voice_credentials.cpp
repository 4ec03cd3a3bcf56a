/*
 * Holds SIP registration data and decides whether two sets would register alike.
 */
#include "lib/features/voice/domain/voice_credentials.h"

#include <utility>

namespace nembra {

VoiceCredentials::VoiceCredentials(Fields fields) : fields_(std::move(fields)) {}

// A changed displayName alone still matches here, while operator== reports a difference.
bool VoiceCredentials::matches(const VoiceCredentials& other) const {
    return fields_.deviceId == other.fields_.deviceId &&
           fields_.username == other.fields_.username &&
           fields_.password == other.fields_.password && fields_.realm == other.fields_.realm;
}

}  // namespace nembra
