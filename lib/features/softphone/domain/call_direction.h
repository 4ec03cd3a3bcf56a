#pragma once

namespace nembra {

// Who placed the call, as the phone views show it.
enum class CallDirection { incoming, outgoing };

}  // namespace nembra
