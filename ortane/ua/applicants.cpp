/*
 * Offers an incoming request to the user agent's listeners, answers 200 if none of them replied,
 * and then takes the applicant out again.
 */
#include "ortane/ua/applicants.h"

#include "ortane/message/incoming_message.h"
#include "ortane/ua/ua.h"

namespace ortane {

Applicant::Applicant(UA& ua) : EventManager(ua.logger()), ua_(ua) {}

void Applicant::reply(int status_code) {
    if (is_replied_ || !request_) {
        return;
    }
    // Set first, so that a reply made while this one runs does nothing.
    is_replied_ = true;
    request_->reply(status_code);
}

void Applicant::answerUnlessReplied() {
    reply(200);
}

void Options::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    request_ = request;
    // Keeps this object alive through close(); a shared_ptr must already own it.
    auto self = std::static_pointer_cast<Options>(shared_from_this());
    ua_.newOptions(self, request);
    answerUnlessReplied();
    close();
}

void Options::close() {
    ua_.destroyOptions(*this);
}

void Message::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    request_ = request;
    direction_ = Direction::incoming;
    auto self = std::static_pointer_cast<Message>(shared_from_this());
    ua_.newMessage(self, request);
    answerUnlessReplied();
    close();
}

void Message::close() {
    ua_.destroyMessage(*this);
}

}  // namespace ortane
