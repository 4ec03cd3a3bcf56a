#pragma once

#include <QObject>

#include "lib/core/observe/change_notifier.h"
#include "lib/features/softphone/presentation/phone_link_banner_model.h"

namespace nembra {

class ExternalDialCoordinator;

// What the banner shows of the process's phone-link coordinator, and its "Call" and "Cancel".
class CoordinatorBannerSource final : public PhoneLinkBannerSource {
public:
    explicit CoordinatorBannerSource(ExternalDialCoordinator& coordinator);

    PhoneLinkBannerState bannerState() const override;
    void callNow() override;
    void cancel() override;

private:
    ExternalDialCoordinator& coordinator_;
};

// The banner under every page, kept up to date with the coordinator, which must outlive it.
class PhoneLinkBanner final : public QObject {
public:
    PhoneLinkBanner(ExternalDialCoordinator& coordinator, QObject* parent = nullptr);
    ~PhoneLinkBanner() override;

    PhoneLinkBannerModel* model() const { return model_; }

private:
    ExternalDialCoordinator& coordinator_;
    CoordinatorBannerSource source_;
    PhoneLinkBannerModel* model_;  // a child
    ListenerSubscription listener_;
};

}  // namespace nembra
