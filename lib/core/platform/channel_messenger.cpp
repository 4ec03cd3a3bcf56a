/*
 * Forwards each operation to an endpoint held weakly, locking it so that it stays alive until the
 * operation returns. Once the endpoint is gone, removal and sending do nothing, and a dropped
 * call's reply handler is never run.
 */
#include "lib/core/platform/channel_messenger.h"

#include "lib/core/platform/channel_endpoint.h"

namespace nembra {

ChannelMessenger::ChannelMessenger(std::weak_ptr<ChannelEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

ChannelMessenger::HandlerToken ChannelMessenger::setHandler(const QString& channel,
                                                            CallHandler handler) const {
    if (const auto endpoint = endpoint_.lock()) {
        return endpoint->setHandler(channel, std::move(handler));
    }
    // No installation has this token, because an endpoint numbers its handlers from 1.
    return 0;
}

void ChannelMessenger::removeHandler(const QString& channel, HandlerToken token) const {
    if (const auto endpoint = endpoint_.lock()) {
        endpoint->removeHandler(channel, token);
    }
}

void ChannelMessenger::send(const QString& channel, MethodCall call, ReplyHandler onReply) const {
    if (const auto endpoint = endpoint_.lock()) {
        endpoint->send(channel, std::move(call), std::move(onReply));
    }
}

}  // namespace nembra
