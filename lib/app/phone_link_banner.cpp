/*
 * Keeps the phone-link banner's model in step with the coordinator: a change the coordinator
 * announces makes the model refresh, and the model reads its state, and passes its two buttons on,
 * through the source.
 */
#include "lib/app/phone_link_banner.h"

#include "lib/features/phone_links/application/external_dial_coordinator.h"

namespace nembra {

CoordinatorBannerSource::CoordinatorBannerSource(ExternalDialCoordinator& coordinator)
    : coordinator_(coordinator) {}

PhoneLinkBannerState CoordinatorBannerSource::bannerState() const {
    const std::optional<PendingPhoneCall>& pending = coordinator_.pending();
    return {.message = coordinator_.message(),
            .pendingNumber = pending ? std::optional<QString>(pending->link.number) : std::nullopt,
            .expired = pending && pending->expired,
            .signedIn = coordinator_.signedIn(),
            .canDial = coordinator_.canDial()};
}

void CoordinatorBannerSource::callNow() {
    coordinator_.callNow();
}

void CoordinatorBannerSource::cancel() {
    coordinator_.cancel();
}

// The model exists before the subscription because the listener calls `refresh` on it, and
// `listener_`, declared last, is destroyed before the child model.
PhoneLinkBanner::PhoneLinkBanner(ExternalDialCoordinator& coordinator, QObject* parent)
    : QObject(parent),
      coordinator_(coordinator),
      source_(coordinator),
      model_(new PhoneLinkBannerModel(source_, this)),
      listener_(coordinator.subscribe([this] { model_->refresh(); })) {}

PhoneLinkBanner::~PhoneLinkBanner() = default;

}  // namespace nembra
