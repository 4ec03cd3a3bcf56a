#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <map>
#include <memory>

#include "lib/core/platform/channel_messenger.h"

namespace nembra {

// One side of a ChannelLink: its installed handlers and the calls that arrived for them.
// Calls are handled one at a time in arrival order, also when a handler runs a nested loop.
class ChannelEndpoint {
public:
    explicit ChannelEndpoint(QObject& dispatcher);

    void connectTo(std::weak_ptr<ChannelEndpoint> peer) { peer_ = std::move(peer); }

    ChannelMessenger::HandlerToken setHandler(const QString& channel,
                                              ChannelMessenger::CallHandler handler);
    void removeHandler(const QString& channel, ChannelMessenger::HandlerToken token);

    void send(const QString& channel, MethodCall call, ChannelMessenger::ReplyHandler onReply);

private:
    struct Installed {
        ChannelMessenger::HandlerToken token;
        ChannelMessenger::CallHandler handler;
    };
    struct Arrival {
        QString channel;
        MethodCall call;
        ChannelMessenger::ReplyHandler onReply;
    };

    void receive(Arrival arrival);
    void handle(Arrival arrival);

    QPointer<QObject> dispatcher_;
    std::weak_ptr<ChannelEndpoint> peer_;
    std::map<QString, Installed> handlers_;
    ChannelMessenger::HandlerToken nextToken_ = 1;
    std::deque<Arrival> arrivals_;
    bool handling_ = false;
};

}  // namespace nembra
