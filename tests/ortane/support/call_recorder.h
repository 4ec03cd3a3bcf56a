#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ortane/api/call.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/event_manager/events.h"

namespace ortane::testing {

// Keeps every call state the facade delivers, and accepts every re-INVITE with the voice-only
// options as the voice service does (unless told to leave them to the test).
class CallRecorder final : public SipUaHelperListener {
public:
    explicit CallRecorder(SIPUAHelper& helper) : helper_(helper) {}

    void callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) override {
        if (calls.empty() || calls.back() != call) {
            calls.push_back(call);
        }
        delivered.push_back(state);
    }
    void transportStateChanged(const TransportState&) override {}
    void registrationStateChanged(const RegistrationState&) override {}
    void onNewNotify(const Notify&) override {}
    void onNewReinvite(const EventReInvite& event) override {
        reinvites.push_back(event);
        if (acceptReinvites && event.callback) {
            event.callback(helper_.buildCallOptions(true));
        }
    }

    // "CONFIRMED", "ENDED", ... in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CallState& state : delivered) {
            std::string text(toString(state.state));
            out.push_back(text.substr(text.find('.') + 1));
        }
        return out;
    }
    // The last state of that kind; a failed expectation when there is none.
    CallState last(CallStateEnum kind) const {
        for (auto it = delivered.rbegin(); it != delivered.rend(); ++it) {
            if (it->state == kind) {
                return *it;
            }
        }
        ADD_FAILURE() << "no " << toString(kind);
        return {};
    }

    std::vector<std::shared_ptr<Call>> calls;
    std::vector<CallState> delivered;
    std::vector<EventReInvite> reinvites;
    bool acceptReinvites = true;

private:
    SIPUAHelper& helper_;
};

}  // namespace ortane::testing
