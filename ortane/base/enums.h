#pragma once

#include <string_view>

namespace ortane {

// Direction of a call session.
enum class Direction { incoming, outgoing };
// Who caused a call or session event.
enum class Originator { local, remote, system };
// Kind of a local session description.
enum class SdpType { offer, answer };
// How DTMF tones are sent: SIP INFO requests or telephone events in the media.
enum class DtmfMode { INFO, RFC2833 };
// State of the socket transport.
enum class TransportStatus { connecting, connected, disconnected };
// Kind of socket chosen in the user agent's settings.
enum class TransportType { WS, TCP };

// Text forms such as "Direction.incoming".
std::string_view toString(Direction value);
std::string_view toString(Originator value);
std::string_view toString(SdpType value);
std::string_view toString(DtmfMode value);
std::string_view toString(TransportStatus value);
std::string_view toString(TransportType value);

}  // namespace ortane
