#pragma once

namespace nembra {

// The state of the SIP WebSocket.
enum class VoiceTransportPhase { idle, connecting, connected, disconnected };

}  // namespace nembra
