#pragma once

namespace nembra {

// Which call leg is handed to a conference bridge.
enum class ConferenceLeg { original, consultation };

}  // namespace nembra
