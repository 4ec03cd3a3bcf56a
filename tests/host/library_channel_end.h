#pragma once

#include <QCoreApplication>
#include <optional>
#include <ostream>
#include <vector>

#include "lib/core/platform/method_channel.h"
#include "support/qt_test_application.h"

namespace nembra {

inline void PrintTo(const MethodReply& reply, std::ostream* out) {
    *out << reply.debugText().toStdString();
}

inline void PrintTo(const ChannelValue& value, std::ostream* out) {
    *out << value.debugText().toStdString();
}

inline void PrintTo(const MethodCall& call, std::ostream* out) {
    *out << call.method.toStdString() << ' ' << call.argument.debugText().toStdString();
}

namespace testing {

// Runs everything the channel link has posted, and what that posts in turn.
inline void settleChannels() {
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
}

// The App library's end of one host channel, as a test plays it: records what the host sends
// and calls the host, waiting for the reply.
class LibraryChannelEnd {
public:
    LibraryChannelEnd(ChannelMessenger messenger, const QString& name)
        : channel_(std::move(messenger), name) {
        channel_.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
            received.push_back(call);
            responder.success();
        });
    }

    MethodReply call(const QString& method, ChannelValue argument = {}) {
        std::optional<MethodReply> reply;
        channel_.invoke(method, std::move(argument),
                        [&reply](const MethodReply& answer) { reply = answer; });
        processEventsUntil([&reply] { return reply.has_value(); });
        settleChannels();
        return reply.value_or(MethodReply::failure("no_reply", "The host did not answer."));
    }

    // The names of the methods the host sent, in order.
    std::vector<QString> methods() const {
        std::vector<QString> names;
        for (const MethodCall& call : received) {
            names.push_back(call.method);
        }
        return names;
    }

    std::vector<MethodCall> received;

private:
    MethodChannel channel_;
};

}  // namespace testing
}  // namespace nembra
