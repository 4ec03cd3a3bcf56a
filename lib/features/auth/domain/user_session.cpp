/*
 * Derives display texts from the session's fields and makes changed copies, leaving the original
 * untouched.
 */
#include "lib/features/auth/domain/user_session.h"

#include <utility>

#include "lib/features/auth/domain/name_initials.h"

namespace nembra {

UserSession::UserSession(Fields fields) : fields_(std::move(fields)) {}

QString UserSession::displayName() const {
    // The trim also removes the joining space when one name is empty: "" and "Lee" give "Lee".
    const QString fullName = (fields_.firstName + u' ' + fields_.lastName).trimmed();
    return fullName.isEmpty() ? fields_.username : fullName;
}

QString UserSession::initials() const {
    return initialsOf(displayName());
}

// An unset change keeps the current value, whereas a set but empty text or list replaces it.
UserSession UserSession::copyWith(const Changes& changes) const {
    Fields copy = fields_;
    if (changes.callerIdNumber) {
        copy.callerIdNumber = *changes.callerIdNumber;
    }
    if (changes.callerIdOptions) {
        copy.callerIdOptions = *changes.callerIdOptions;
    }
    if (changes.dndEnabled) {
        copy.dndEnabled = *changes.dndEnabled;
    }
    return UserSession(std::move(copy));
}

}  // namespace nembra
