/*
 * Checks how the end of a call leg, as the SIP stack reports it, becomes a sentence for the user
 * and a failure flag. A single table pairs a reported state, originator, status and cause, plus
 * three facts about the call, with the expected result. The loop builds a CallState from each row,
 * passes it to SipCallTermination::from and compares both results. Rows that differ in one field
 * show which field decides.
 */
#include "lib/features/voice/application/sip_call_termination.h"

#include <gtest/gtest.h>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

using ortane::CallStateEnum;
using ortane::Originator;

// To cover a new kind of end, add a row. The loop needs no change unless the row needs a new
// input.
TEST(SipCallTermination, DescribesEveryEndOfACallLeg) {
    const struct {
        CallStateEnum state;
        // The same cause reads differently by side: a 487 from the local side gives a cancelled
        // call.
        std::optional<Originator> originator;
        // A status alone does not settle the text. 480 gives "No answer." with the cause "No
        // Answer" but "Destination unavailable." with "Unavailable".
        std::optional<int> status;
        // Matched without its surrounding spaces: " Rejected " gives the same text as "Rejected".
        // Several rows have a cause and no status, so the cause must be enough by itself.
        std::optional<std::string> cause;
        // Outranks the report. The first row carries a 500 and "Connection Error", yet reads as
        // declined and is no failure.
        bool declined;
        // Set in the ENDED rows and clear in the FAILED ones. Being answered does not make an end
        // ordinary: a 503 or "RTP Timeout" after answer is still a failure.
        bool answered;
        // Decides a 408 with the cause "Timeout": if the far end was ringing nobody picked up,
        // which is no failure; if not, the service never responded, which is one. With "Request
        // Timeout" the ringing row is a failure as well.
        bool ringing;
        const char* description;
        // False for outcomes a working phone system produces, such as busy, declined, cancelled or
        // unanswered, and true where something went wrong or was refused.
        bool failure;
    } cases[] = {
        // Declined by the user, whatever the stack says.
        {CallStateEnum::FAILED, Originator::remote, 500, "Connection Error", true, false, false,
         "Call declined.", false},
        // The service's own busy or decline rejection.
        {CallStateEnum::FAILED, Originator::local, 486, " Rejected ", false, false, false,
         "Call declined.", false},
        {CallStateEnum::FAILED, Originator::local, std::nullopt, "Rejected", false, false, false,
         "Call declined.", false},
        {CallStateEnum::FAILED, Originator::local, 487, "Canceled", false, false, false,
         "Call cancelled.", false},
        {CallStateEnum::FAILED, Originator::remote, 480, "No Answer", false, false, false,
         "No answer.", false},
        {CallStateEnum::FAILED, Originator::remote, 486, "Busy", false, false, true,
         "Destination busy.", false},
        {CallStateEnum::FAILED, Originator::remote, 600, "Busy", false, false, false,
         "Destination busy.", false},
        {CallStateEnum::FAILED, Originator::remote, 603, "Rejected", false, false, false,
         "Call declined.", false},
        {CallStateEnum::FAILED, Originator::remote, 480, "Unavailable", false, false, false,
         "Destination unavailable.", false},
        {CallStateEnum::FAILED, Originator::remote, 408, "Request Timeout", false, false, true,
         "The phone service did not respond. Check your connection and try again.", true},
        {CallStateEnum::FAILED, Originator::remote, 408, "Timeout", false, false, true,
         "No answer.", false},
        {CallStateEnum::FAILED, Originator::remote, 408, "Timeout", false, false, false,
         "The phone service did not respond. Check your connection and try again.", true},
        // A normal BYE from either side.
        {CallStateEnum::ENDED, Originator::remote, std::nullopt, "BYE", false, true, false,
         "Call ended.", false},
        {CallStateEnum::ENDED, Originator::local, std::nullopt, "Terminated", false, true, false,
         "Call ended.", false},
        // Failures.
        {CallStateEnum::FAILED, std::nullopt, std::nullopt, std::nullopt, false, false, false,
         "The call could not be completed. Try again.", true},
        {CallStateEnum::ENDED, Originator::remote, 503, "Service Unavailable", false, true, false,
         "The phone connection failed. Check your connection and try again.", true},
        {CallStateEnum::ENDED, Originator::system, std::nullopt, "RTP Timeout", false, true, false,
         "Call audio was lost. Check your connection and try again.", true},
        {CallStateEnum::FAILED, Originator::local, std::nullopt, "User Denied Media Access", false,
         false, false, "Microphone access was denied. Allow microphone access and try again.",
         true},
        {CallStateEnum::FAILED, Originator::system, std::nullopt, "WebRTC Error", false, false,
         false, "Call audio could not be started. Check your audio devices and try again.", true},
        {CallStateEnum::FAILED, Originator::remote, 407, "Authentication Error", false, false,
         false, "Phone authentication failed. Reconnect or check your account settings.", true},
        {CallStateEnum::FAILED, Originator::remote, 403, "Forbidden", false, false, false,
         "This call is not allowed by your phone system. Check your calling permissions.", true},
        {CallStateEnum::FAILED, Originator::remote, 404, "Not Found", false, false, false,
         "The number or address could not be reached. Check it and try again.", true},
        {CallStateEnum::FAILED, Originator::remote, 488, "Incompatible SDP", false, false, false,
         "The phone systems could not agree on an audio connection. Contact support if this "
         "continues.",
         true},
        {CallStateEnum::FAILED, Originator::system, std::nullopt, "Connection Error", false, false,
         false, "The phone connection failed. Check your connection and try again.", true},
        // A failure cause after answer is never an ordinary end.
        {CallStateEnum::ENDED, Originator::system, std::nullopt, "Dialog Error", false, true, false,
         "The phone connection failed. Check your connection and try again.", true},
    };
    for (const auto& c : cases) {
        ortane::CallState state;
        state.state = c.state;
        state.originator = c.originator;
        // The cause stays unset only when a row has neither part, which covers a stack that
        // reports a bare failure. That row must still give a usable sentence.
        if (c.status || c.cause) {
            state.cause = ortane::ErrorCause{c.status, c.cause, std::nullopt};
        }
        const auto termination = SipCallTermination::from(state, c.declined, c.answered, c.ringing);
        // The checks do not abort the loop, so one run reports each wrong row. The streamed cause
        // and status name the row, with "(no cause)" and 0 standing in for absent values.
        EXPECT_EQ(termination.description(), QString::fromUtf8(c.description))
            << c.cause.value_or("(no cause)") << " " << c.status.value_or(0);
        EXPECT_EQ(termination.isFailure(), c.failure)
            << c.cause.value_or("(no cause)") << " " << c.status.value_or(0);
    }
}

}  // namespace
}  // namespace nembra
