/*
 * Builds call snapshots; an update goes through copyWith, which leaves the original as it was.
 */
#include "lib/features/voice/domain/voice_call.h"

#include <utility>

#include "lib/features/voice/domain/record_changes.h"

namespace nembra {

VoiceCall::VoiceCall(Fields fields) : fields_(std::move(fields)) {}

// An unset change keeps the old value. A stream change holding a null handle still counts as given
// and replaces the stream.
VoiceCall VoiceCall::copyWith(const Changes& changes) const {
    Fields copy = fields_;
    replaceIfGiven(copy.phase, changes.phase);
    replaceIfGiven(copy.isMuted, changes.isMuted);
    replaceIfGiven(copy.isHeld, changes.isHeld);
    replaceIfGiven(copy.hasRemoteVideo, changes.hasRemoteVideo);
    replaceIfGiven(copy.startedAt, changes.startedAt);
    replaceIfGiven(copy.localStream, changes.localStream);
    replaceIfGiven(copy.remoteStream, changes.remoteStream);
    return VoiceCall(std::move(copy));
}

}  // namespace nembra
