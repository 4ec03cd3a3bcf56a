#pragma once

#include <optional>
#include <string>

#include "ortane/grammar/uri.h"

namespace ortane {

// The user agent's own contact address; writes the value of every Contact header the stack
// sends.
struct UAContact {
    explicit UAContact(URI contactUri) : uri(std::move(contactUri)) {}

    URI uri;
    // GRUUs the registrar gave in its 2xx Contact, quotes removed.
    std::optional<std::string> pub_gruu;
    std::optional<std::string> temp_gruu;
    bool anonymous = false;
    bool outbound = false;

    // Whether either GRUU is known (replies then list "gruu" in Supported).
    bool hasGruu() const { return pub_gruu.has_value() || temp_gruu.has_value(); }

    // "<" address ">": the temporary GRUU, else the RFC 3323 anonymous URI, when anonymous;
    // otherwise the public GRUU, else the contact URI. ";ob" goes before the ">" when outbound and
    // no GRUU was used.
    std::string toString() const;
};

}  // namespace ortane
