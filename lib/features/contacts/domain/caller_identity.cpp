/*
 * Works out a caller's context line and initials afresh on each call, so they follow the current
 * fields.
 */
#include "lib/features/contacts/domain/caller_identity.h"

#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {

QString CallerIdentity::context() const {
    return joinedContext(jobTitle, company);
}

QString CallerIdentity::initials() const {
    return contactInitials(name);
}

}  // namespace nembra
