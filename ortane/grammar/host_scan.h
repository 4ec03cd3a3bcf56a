#pragma once

#include <cstddef>
#include <string_view>

namespace ortane::grammar {

// Where the grammar's hostname rule, started at `at`, ends: *(domainlabel "." followed by an
// alphanum) toplabel ["."]. 0 when it does not match.
std::size_t hostnameEnd(std::string_view text, std::size_t at);

// Where the grammar's IPv4address rule, started at `at`, ends: four dec-octets joined by ".",
// each read as the rule's alternatives take it. 0 when it does not match.
std::size_t ipv4End(std::string_view text, std::size_t at);

}  // namespace ortane::grammar
