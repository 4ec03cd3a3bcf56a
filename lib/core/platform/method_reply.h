#pragma once

#include <QString>
#include <variant>

#include "lib/core/platform/channel_value.h"

namespace nembra {

// The failure a handler answers with: a machine code, a message and optional details.
struct MethodError {
    QString code;
    QString message;
    ChannelValue details;

    bool operator==(const MethodError&) const = default;
};

// The answer to one method call: a success value (null included), an error, or not-implemented
// when the receiver does not know the method or no receiver is listening.
class MethodReply {
public:
    static MethodReply success(ChannelValue value = {}) { return MethodReply(std::move(value)); }
    static MethodReply failure(QString code, QString message, ChannelValue details = {}) {
        return MethodReply(MethodError{std::move(code), std::move(message), std::move(details)});
    }
    static MethodReply notImplemented() { return MethodReply(NotImplemented{}); }

    // The success value, or nothing for an error or not-implemented.
    const ChannelValue* value() const { return std::get_if<ChannelValue>(&reply_); }
    const MethodError* error() const { return std::get_if<MethodError>(&reply_); }
    bool isNotImplemented() const { return std::holds_alternative<NotImplemented>(reply_); }

    // E.g. `success null`, `error "default_failed": Default selection was not completed.`.
    QString debugText() const;

    bool operator==(const MethodReply&) const = default;

private:
    struct NotImplemented {
        bool operator==(const NotImplemented&) const = default;
    };
    using Reply = std::variant<ChannelValue, MethodError, NotImplemented>;

    explicit MethodReply(Reply reply) : reply_(std::move(reply)) {}

    Reply reply_;
};

}  // namespace nembra
