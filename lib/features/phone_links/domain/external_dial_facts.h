#pragma once

#include <QString>
#include <optional>

namespace nembra {

// What dialling a phone link depends on in the signed-in session, as the root view last saw it.
struct ExternalDialFacts {
    // Account id and user id joined by "/", or nothing while signed out.
    std::optional<QString> account;
    bool busy = false;
    std::optional<QString> realm;
    bool registered = false;
    bool signedIn = false;

    bool operator==(const ExternalDialFacts&) const = default;
};

}  // namespace nembra
