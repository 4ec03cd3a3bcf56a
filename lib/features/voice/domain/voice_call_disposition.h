#pragma once

namespace nembra {

// How a finished call ended. The call history maps by position, so keep the order.
enum class VoiceCallDisposition { incoming, outgoing, missed, rejected, failed };

}  // namespace nembra
