/*
 * Builds two endpoints over one dispatcher and points each at the other weakly, so the link's own
 * pointers own them and neither side keeps the other alive.
 */
#include "lib/core/platform/channel_link.h"

#include "lib/core/platform/channel_endpoint.h"

namespace nembra {

ChannelLink::ChannelLink()
    : host_(std::make_shared<ChannelEndpoint>(dispatcher_)),
      library_(std::make_shared<ChannelEndpoint>(dispatcher_)) {
    host_->connectTo(library_);
    library_->connectTo(host_);
}

ChannelLink::~ChannelLink() = default;

ChannelMessenger ChannelLink::host() const {
    return ChannelMessenger(host_);
}

ChannelMessenger ChannelLink::library() const {
    return ChannelMessenger(library_);
}

}  // namespace nembra
