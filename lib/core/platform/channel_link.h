#pragma once

#include <QObject>
#include <memory>

#include "lib/core/platform/channel_messenger.h"

namespace nembra {

class ChannelEndpoint;

// The in-process link that carries the named method channels between the host program and the
// App library: two connected sides, each with its own handlers. The host owns the link for the
// life of the program and hands the library its side. Calls and replies are posted to the Qt
// event loop of the thread that made the link; when the link goes, whatever is still on the way
// is dropped.
class ChannelLink {
public:
    ChannelLink();
    ~ChannelLink();

    ChannelLink(const ChannelLink&) = delete;
    ChannelLink& operator=(const ChannelLink&) = delete;

    ChannelMessenger host() const;
    ChannelMessenger library() const;

private:
    QObject dispatcher_;
    std::shared_ptr<ChannelEndpoint> host_;
    std::shared_ptr<ChannelEndpoint> library_;
};

}  // namespace nembra
