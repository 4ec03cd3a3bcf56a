#pragma once

namespace nembra {

class AvatarController;
class CallerIdentityResolver;

// What the views of the signed-in window reach photos through: the photo service and the
// caller identities that name a number's photo. Views below a scope rebuild when it names
// other objects.
struct AvatarScope {
    AvatarController* controller = nullptr;
    CallerIdentityResolver* identities = nullptr;

    bool updateShouldNotify(const AvatarScope& previous) const {
        return controller != previous.controller || identities != previous.identities;
    }
};

}  // namespace nembra
