#pragma once

namespace nembra {

// Who placed a call leg.
enum class VoiceCallDirection { incoming, outgoing };

}  // namespace nembra
