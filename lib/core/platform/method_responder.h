#pragma once

#include <functional>
#include <memory>

#include "lib/core/platform/method_reply.h"

namespace nembra {

// How a handler answers one call. Copies share one answer: the first reply is delivered, later
// ones are ignored, and a call whose every copy is gone unanswered is answered with null, so a
// caller always hears back exactly once. A handler may answer at once or keep a copy and answer
// later on the same thread.
class MethodResponder {
public:
    using Deliver = std::function<void(MethodReply)>;

    explicit MethodResponder(Deliver deliver);

    void reply(MethodReply reply) const;
    void success(ChannelValue value = {}) const { reply(MethodReply::success(std::move(value))); }
    void error(QString code, QString message, ChannelValue details = {}) const {
        reply(MethodReply::failure(std::move(code), std::move(message), std::move(details)));
    }
    void notImplemented() const { reply(MethodReply::notImplemented()); }

    bool hasReplied() const;

private:
    class Answer;
    std::shared_ptr<Answer> answer_;
};

}  // namespace nembra
