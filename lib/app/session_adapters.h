#pragma once

#include <memory>

#include "lib/features/session/application/session_collaborators.h"

namespace nembra {

class AppDataRepository;
class AvatarController;
class CallerIdentityResolver;
class CloudContactsController;
class QueueSessionManager;
class ThreeWayController;

// The real services seen through the narrow interfaces the session controller holds. Each
// adapter only forwards; the service it wraps must outlive it.
std::unique_ptr<SessionRepository> adaptRepository(AppDataRepository& repository);
std::unique_ptr<SessionQueue> adaptQueue(QueueSessionManager& queue);
std::unique_ptr<SessionThreeWay> adaptThreeWay(ThreeWayController& threeWay);
std::unique_ptr<SessionAvatars> adaptAvatars(AvatarController& avatars);
std::unique_ptr<SessionCloudContacts> adaptCloudContacts(CloudContactsController& contacts);
// Owns the resolver it is given.
std::unique_ptr<SessionCallerIdentity> adaptCallerIdentity(
    std::unique_ptr<CallerIdentityResolver> resolver);

}  // namespace nembra
