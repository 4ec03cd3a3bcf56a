#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ortane/grammar/name_addr_header.h"

namespace ortane {

// Which header a name-address value comes from: its parameters and list form differ.
enum class NameAddrField {
    from_to,       // one address; "tag" is the dialog's tag
    contact,       // a list; "expires" is a number
    record_route,  // a list of bracketed addresses
};

// One address of a value, with where its text lies in the value.
struct ScannedNameAddr {
    std::size_t raw_start = 0;
    std::size_t raw_length = 0;
    std::shared_ptr<const NameAddrHeader> header;
};

// Reads, without the grammar interpreter, the plain form that nearly every From, To, Contact and
// Record-Route value takes: an optional display name (words, or quoted text without escapes),
// "<", a sip or sips URI with a user, a domain or IPv4 host, a port and token parameters, ">",
// and header parameters whose values are tokens or quoted text without escapes, list elements
// joined by commas. The addresses are exactly what the grammar's rules build from the same
// text. Anything else (other white space, percent escapes, passwords, IPv6, URI headers, the
// parameters the grammar gives special forms such as ttl, maddr or q) gives none, and the
// caller asks the grammar, which also decides every value that does not parse.
std::optional<std::vector<ScannedNameAddr>> scanPlainNameAddrs(std::string_view value,
                                                               NameAddrField field);

}  // namespace ortane
