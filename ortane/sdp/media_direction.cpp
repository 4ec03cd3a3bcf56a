/*
 * Both conversions scan one table, so a direction and its name stay in step whichever way they are
 * read.
 */
#include "ortane/sdp/media_direction.h"

#include <array>
#include <utility>

namespace ortane::sdp {

namespace {

constexpr std::array<std::pair<MediaDirection, std::string_view>, 4> kNames{{
    {MediaDirection::sendrecv, "sendrecv"},
    {MediaDirection::sendonly, "sendonly"},
    {MediaDirection::recvonly, "recvonly"},
    {MediaDirection::inactive, "inactive"},
}};

}  // namespace

std::string_view toString(MediaDirection direction) {
    for (const auto& [value, name] : kNames) {
        if (value == direction) {
            return name;
        }
    }
    // The table covers all four enumerators, so this is reached only by a value outside the
    // enumeration, such as one made by a cast.
    return "sendrecv";
}

std::optional<MediaDirection> directionFromAttribute(std::string_view name) {
    for (const auto& [value, known] : kNames) {
        // The match is exact and covers the whole text, so "SendRecv" gives none.
        if (known == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace ortane::sdp
