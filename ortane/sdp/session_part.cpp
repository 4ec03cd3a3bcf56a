/*
 * Parses the a=group lines of the session part into Group values and takes mids out of them. Both
 * methods read through groupOf, and a changed group is written back by groupValue. Nothing is
 * cached: lines_ is the only state, so groups() reflects every earlier removal.
 */
#include "ortane/sdp/session_part.h"

#include <algorithm>

namespace ortane::sdp {

namespace {

constexpr std::string_view kGroupPrefix = "group:";

std::optional<Group> groupOf(const Line& line) {
    if (line.type != 'a' || !line.value.starts_with(kGroupPrefix)) {
        return std::nullopt;
    }
    auto fields = words(std::string_view(line.value).substr(kGroupPrefix.size()));
    // A bare "group:" still counts as a group, with empty semantics and no mids, so groups() lists
    // it.
    if (fields.empty()) {
        return Group{};
    }
    Group group{std::string(fields.front()), {}};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        group.mids.emplace_back(fields[i]);
    }
    return group;
}

std::string groupValue(const Group& group) {
    std::string value(kGroupPrefix);
    value += group.semantics;
    for (const std::string& mid : group.mids) {
        value.append(" ").append(mid);
    }
    return value;
}

}  // namespace

std::vector<Group> SessionPart::groups() const {
    std::vector<Group> result;
    for (const Line& line : lines_) {
        if (auto group = groupOf(line)) {
            result.push_back(std::move(*group));
        }
    }
    return result;
}

void SessionPart::removeFromGroups(const std::vector<std::string>& mids,
                                   std::optional<std::string_view> semantics) {
    const auto isRemoved = [&mids](const std::string& mid) {
        return std::ranges::find(mids, mid) != mids.end();
    };
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& line : lines_) {
        auto group = groupOf(line);
        // The order of the tests matters, since erase_if already changes the parsed group while
        // counting. Taking 1 out of "group:BUNDLE 0 1" counts one and writes "group:BUNDLE 0"; a
        // count of zero moves the original line over instead.
        if (!group || (semantics && group->semantics != *semantics) ||
            std::erase_if(group->mids, isRemoved) == 0) {
            kept.push_back(std::move(line));
        } else if (!group->mids.empty()) {
            kept.push_back(Line{'a', groupValue(*group)});
        }
    }
    lines_ = std::move(kept);
}

}  // namespace ortane::sdp
