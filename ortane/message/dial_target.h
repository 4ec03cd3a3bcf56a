#pragma once

#include <optional>
#include <string_view>

#include "ortane/grammar/uri.h"

namespace ortane {

class Logger;

// The SIP URI a dial target stands for: "user@domain", or a bare user in `domain` (which may
// carry a port and parameters). A telephone number loses its separators. nullopt when there is
// no domain or the result is no valid SIP URI.
std::optional<URI> normalizeTarget(std::string_view target,
                                   std::optional<std::string_view> domain = std::nullopt,
                                   Logger* logger = nullptr);

}  // namespace ortane
