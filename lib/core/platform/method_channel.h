#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <type_traits>

#include "lib/core/async/lifetime.h"
#include "lib/core/platform/channel_messenger.h"

class QObject;

namespace nembra {

// A named method channel on one side's messenger. Calls go to the other side's handler of the
// same name; this channel's handler receives the other side's calls, one at a time in arrival
// order, and answers each exactly once through its responder. Values cross as copies.
// Destroying the channel removes the handler it installed and drops replies still on the way.
class MethodChannel {
public:
    using Handler = ChannelMessenger::CallHandler;
    using ReplyHandler = ChannelMessenger::ReplyHandler;

    MethodChannel(ChannelMessenger messenger, QString name);
    ~MethodChannel();

    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return name_; }

    // Calls `method` on the other side. Without `onReply` nobody waits for the answer; a
    // missing receiver answers not-implemented.
    void invoke(const QString& method, ChannelValue argument = {}, ReplyHandler onReply = {}) const;

    void setHandler(Handler handler);
    // Once `owner` is destroyed, every call is answered with null.
    void setHandler(const QObject* owner, Handler handler);
    template <typename Owner>
    void setHandler(
        std::weak_ptr<Owner> owner,
        std::type_identity_t<std::function<void(Owner&, const MethodCall&, const MethodResponder&)>>
            handler) {
        setHandler([owner = std::move(owner), handler = std::move(handler)](
                       const MethodCall& call, const MethodResponder& responder) {
            if (const auto alive = owner.lock()) {
                handler(*alive, call, responder);
            } else {
                responder.success();
            }
        });
    }
    void removeHandler();

private:
    ChannelMessenger messenger_;
    QString name_;
    std::optional<ChannelMessenger::HandlerToken> handlerToken_;
    Lifetime lifetime_;
};

}  // namespace nembra
