/*
 * Binds a messenger to one channel name and ties replies and the installed handler to this
 * object's lifetime.
 */
#include "lib/core/platform/method_channel.h"

#include <QObject>

namespace nembra {

MethodChannel::MethodChannel(ChannelMessenger messenger, QString name)
    : messenger_(std::move(messenger)), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    removeHandler();
}

void MethodChannel::invoke(const QString& method, ChannelValue argument,
                           ReplyHandler onReply) const {
    ReplyHandler guarded;
    // An empty handler stays empty, so the endpoint posts no reply; wrapped, it would throw when
    // called.
    if (onReply) {
        // The reply comes later from the event loop, when this channel may already be destroyed;
        // the guard then drops it.
        guarded = [alive = lifetime_.guard(),
                   onReply = std::move(onReply)](const MethodReply& reply) {
            if (alive) {
                onReply(reply);
            }
        };
    }
    messenger_.send(name_, MethodCall{method, std::move(argument)}, std::move(guarded));
}

void MethodChannel::setHandler(Handler handler) {
    handlerToken_ = messenger_.setHandler(name_, std::move(handler));
}

void MethodChannel::setHandler(const QObject* owner, Handler handler) {
    setHandler([owner = QPointer<const QObject>(owner), handler = std::move(handler)](
                   const MethodCall& call, const MethodResponder& responder) {
        if (owner) {
            handler(call, responder);
        } else {
            // The call is still answered when the owner is gone, so the sender is not left
            // waiting.
            responder.success();
        }
    });
}

void MethodChannel::removeHandler() {
    if (handlerToken_) {
        // Taking the token out makes a second removal, such as the destructor's, do nothing. The
        // token also protects a handler that another channel object has since installed under the
        // same name.
        messenger_.removeHandler(name_, *std::exchange(handlerToken_, std::nullopt));
    }
}

}  // namespace nembra
