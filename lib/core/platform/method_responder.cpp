/*
 * Keeps the delivery function in one Answer shared by the copies of a responder; an empty function
 * marks the call as answered, and the last copy to go delivers null if it is still set.
 */
#include "lib/core/platform/method_responder.h"

namespace nembra {

class MethodResponder::Answer {
public:
    explicit Answer(Deliver deliver) : deliver_(std::move(deliver)) {}

    ~Answer() {
        if (deliver_) {
            deliver_(MethodReply::success());
        }
    }

    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    void reply(MethodReply reply) {
        if (deliver_) {
            // Emptied before the call, so a reply made from inside the delivery finds nothing left
            // to send.
            std::exchange(deliver_, {})(std::move(reply));
        }
    }

    bool hasReplied() const { return !deliver_; }

private:
    Deliver deliver_;
};

MethodResponder::MethodResponder(Deliver deliver)
    : answer_(std::make_shared<Answer>(std::move(deliver))) {}

void MethodResponder::reply(MethodReply reply) const {
    answer_->reply(std::move(reply));
}

bool MethodResponder::hasReplied() const {
    return answer_->hasReplied();
}

}  // namespace nembra
