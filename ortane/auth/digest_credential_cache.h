#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/auth/digest_authentication.h"

namespace ortane {

// The HA1 of every realm and algorithm the user agent has answered, so that each challenge is
// answered with the credentials of its own realm: a 407 of a proxy realm after the registrar's
// 401 still finds the account's password, and a known realm its HA1. One per user agent.
class DigestCredentialCache {
public:
    // The credentials to answer `challenge` with: the account's user name and password, and the
    // cached HA1 of the challenge's realm and algorithm when there is one (else the account's
    // configured realm and HA1).
    Credentials credentialsFor(const Credentials& account, const Challenge& challenge) const;

    // Keeps the realm, algorithm and HA1 of a successful computation.
    void remember(const DigestAuthentication& authentication);

    // The cached HA1s, for the application's log redactor.
    std::vector<std::string> secretValues() const;

private:
    struct Entry {
        std::string realm;
        std::string algorithm;
        std::string ha1;
    };

    const Entry* find(std::string_view realm, std::string_view algorithm) const;

    std::vector<Entry> entries_;
};

}  // namespace ortane
