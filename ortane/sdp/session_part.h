#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/sdp/section.h"

namespace ortane::sdp {

// A group line: "a=group:BUNDLE 0 1" has the semantics BUNDLE and the mids 0 and 1.
struct Group {
    std::string semantics;
    std::vector<std::string> mids;

    friend bool operator==(const Group&, const Group&) = default;
};

// The lines before the first media section: version, origin, session name, timing, and the
// session-level attributes (groups, a default direction, ICE and fingerprint attributes, ...).
class SessionPart : public Section {
public:
    SessionPart() = default;

    std::vector<Group> groups() const;

    // Takes `mids` out of every group line, or only out of those whose semantics is exactly
    // `semantics` when one is given; a group left without a mid is removed. A group line that
    // loses nothing stays exactly as written.
    void removeFromGroups(const std::vector<std::string>& mids,
                          std::optional<std::string_view> semantics = std::nullopt);
};

}  // namespace ortane::sdp
