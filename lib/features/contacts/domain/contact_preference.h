#pragma once

namespace nembra {

// The signed-in user's private flags on one directory contact or company-directory user; both
// false when nothing is stored.
struct ContactPreference {
    bool favorite = false;
    bool hidden = false;

    bool operator==(const ContactPreference&) const = default;
};

// Which flag a toggle changes.
enum class ContactPreferenceField { favorite, hidden };

// The user's flags on one group; groups start collapsed.
struct GroupPreference {
    bool hidden = false;
    bool collapsed = true;

    bool operator==(const GroupPreference&) const = default;
};

}  // namespace nembra
