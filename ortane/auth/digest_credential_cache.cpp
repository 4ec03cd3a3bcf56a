/*
 * Keeps one HA1 for each pair of realm and algorithm and lends it to later challenges. remember
 * stores the result of a successful authenticate, and credentialsFor merges a matching entry into
 * a copy of the account's credentials.
 */
#include "ortane/auth/digest_credential_cache.h"

namespace ortane {

Credentials DigestCredentialCache::credentialsFor(const Credentials& account,
                                                  const Challenge& challenge) const {
    Credentials credentials = account;
    if (!challenge.realm) {
        return credentials;
    }
    // Realm, HA1 and algorithm are replaced together, because authenticate compares the first and
    // last with the challenge before it uses the HA1. The password stays in place and still takes
    // precedence there.
    if (const Entry* entry = find(*challenge.realm, challenge.algorithm.value_or("MD5"))) {
        credentials.realm = entry->realm;
        credentials.ha1 = entry->ha1;
        credentials.ha1_algorithm = entry->algorithm;
    }
    return credentials;
}

void DigestCredentialCache::remember(const DigestAuthentication& authentication) {
    const std::string& realm = authentication.realm();
    const std::string& algorithm = authentication.algorithm();
    for (Entry& entry : entries_) {
        // Overwriting the match keeps each pair unique, so find can stop at its first hit and a
        // changed HA1 does not leave an old one behind.
        if (entry.realm == realm && entry.algorithm == algorithm) {
            entry.ha1 = authentication.ha1();
            return;
        }
    }
    entries_.push_back(Entry{realm, algorithm, authentication.ha1()});
}

std::vector<std::string> DigestCredentialCache::secretValues() const {
    std::vector<std::string> secrets;
    for (const Entry& entry : entries_) {
        secrets.push_back(entry.ha1);
    }
    return secrets;
}

const DigestCredentialCache::Entry* DigestCredentialCache::find(std::string_view realm,
                                                                std::string_view algorithm) const {
    for (const Entry& entry : entries_) {
        if (entry.realm == realm && entry.algorithm == algorithm) {
            // The pointer goes into entries_ and may dangle once remember adds an entry, so use it
            // at once.
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace ortane
