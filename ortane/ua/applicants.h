#pragma once

#include <memory>
#include <optional>

#include "ortane/base/enums.h"
#include "ortane/event_manager/event_manager.h"

namespace ortane {

class IncomingRequest;
class UA;

// One incoming request that the user agent handles outside any dialog and offers to its
// listeners (EventNewOptions, EventNewMessage). A listener may answer it; what nobody answered
// while the event ran is answered 200.
class Applicant : public EventManager, public std::enable_shared_from_this<Applicant> {
public:
    explicit Applicant(UA& ua);

    // Answers the request, once; later calls do nothing.
    void reply(int status_code);
    bool isReplied() const { return is_replied_; }

    // Takes itself out of the user agent's set.
    virtual void close() = 0;

protected:
    void answerUnlessReplied();

    UA& ua_;
    std::shared_ptr<IncomingRequest> request_;

private:
    bool is_replied_ = false;
};

// An OPTIONS request.
class Options final : public Applicant {
public:
    using Applicant::Applicant;

    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
    void close() override;
};

// A MESSAGE request.
class Message final : public Applicant {
public:
    using Applicant::Applicant;

    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
    void close() override;

    std::optional<Direction> direction() const { return direction_; }

private:
    std::optional<Direction> direction_;
};

}  // namespace ortane
