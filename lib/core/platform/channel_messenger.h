#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "lib/core/platform/method_call.h"
#include "lib/core/platform/method_reply.h"
#include "lib/core/platform/method_responder.h"

namespace nembra {

class ChannelEndpoint;

// One side's access to the link between the host program and the App library (see ChannelLink):
// what is sent here arrives at the other side's handler of the same channel name, and handlers
// installed here receive what the other side sends. A default-made messenger, or one whose link
// is gone, drops what is sent and never answers.
class ChannelMessenger {
public:
    using CallHandler = std::function<void(const MethodCall&, const MethodResponder&)>;
    using ReplyHandler = std::function<void(const MethodReply&)>;
    using HandlerToken = quint64;

    ChannelMessenger() = default;
    explicit ChannelMessenger(std::weak_ptr<ChannelEndpoint> endpoint);

    // Replaces this side's handler for `channel`; the token names the installation.
    HandlerToken setHandler(const QString& channel, CallHandler handler) const;
    // Removes the handler only when `token` still names the installed one.
    void removeHandler(const QString& channel, HandlerToken token) const;

    // Posts `call` to the other side. The reply, if any arrives, comes later on the event loop,
    // never from inside send().
    void send(const QString& channel, MethodCall call, ReplyHandler onReply) const;

private:
    std::weak_ptr<ChannelEndpoint> endpoint_;
};

}  // namespace nembra
