#include "lib/core/platform/channel_endpoint.h"

#include <QMetaObject>

namespace nembra {
namespace {

void postTo(const QPointer<QObject>& dispatcher, std::function<void()> task) {
    if (dispatcher) {
        QMetaObject::invokeMethod(dispatcher, std::move(task), Qt::QueuedConnection);
    }
}

}  // namespace

ChannelEndpoint::ChannelEndpoint(QObject& dispatcher) : dispatcher_(&dispatcher) {}

ChannelMessenger::HandlerToken ChannelEndpoint::setHandler(const QString& channel,
                                                           ChannelMessenger::CallHandler handler) {
    const auto token = nextToken_++;
    handlers_[channel] = Installed{token, std::move(handler)};
    return token;
}

void ChannelEndpoint::removeHandler(const QString& channel, ChannelMessenger::HandlerToken token) {
    const auto found = handlers_.find(channel);
    if (found != handlers_.end() && found->second.token == token) {
        handlers_.erase(found);
    }
}

void ChannelEndpoint::send(const QString& channel, MethodCall call,
                           ChannelMessenger::ReplyHandler onReply) {
    postTo(dispatcher_, [peer = peer_, arrival = Arrival{channel, std::move(call),
                                                         std::move(onReply)}]() mutable {
        if (const auto receiver = peer.lock()) {
            receiver->receive(std::move(arrival));
        }
    });
}

void ChannelEndpoint::receive(Arrival arrival) {
    arrivals_.push_back(std::move(arrival));
    if (handling_) {
        return;
    }
    handling_ = true;
    while (!arrivals_.empty()) {
        Arrival next = std::move(arrivals_.front());
        arrivals_.pop_front();
        handle(std::move(next));
    }
    handling_ = false;
}

void ChannelEndpoint::handle(Arrival arrival) {
    // The reply travels back through the loop, so a caller never hears it inside its own send.
    // The responder may outlive this endpoint (a handler can answer later), so it holds only
    // the dispatcher, weakly.
    MethodResponder responder(
        [dispatcher = dispatcher_, onReply = std::move(arrival.onReply)](MethodReply reply) {
            if (onReply) {
                postTo(dispatcher, [onReply, reply = std::move(reply)] { onReply(reply); });
            }
        });
    const auto found = handlers_.find(arrival.channel);
    if (found == handlers_.end()) {
        responder.notImplemented();
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    const auto handler = found->second.handler;
    handler(arrival.call, responder);
}

}  // namespace nembra
