/*
 * Checks how SipReferAdapter turns the reports on a call transfer into one SipReferResult. A test
 * starts send on a fake call, which records the REFER and its event handlers, then fires one of
 * those handlers, ends the dialog or advances the fake time. The outcome must settle once, and the
 * adapter must stop watching the call's end when it does. Other tests cover transfers refused at
 * once, the dialog identifiers of an attended transfer, and reading a status code from a status
 * line.
 */
#include "lib/features/voice/application/sip_refer_adapter.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

// The members are public because the report functions in the table are plain lambdas outside the
// class that reach the clock through a fixture reference.
class SipReferAdapterTest : public ::testing::Test {
public:
    SipReferAdapterTest() { ensureCoreApplication(); }

    // Starts the transfer on whatever call currently points to and returns without waiting, so a
    // test can look at the outcome while it is still pending. A null replaces asks for a transfer
    // without a consult call.
    std::shared_ptr<Outcome<SipReferResult>> send(
        std::shared_ptr<VoiceSipCall> replaces = nullptr) {
        return started(SipReferAdapter::send({time, log}, call, u"carol@acme.example"_qs,
                                             std::move(replaces)));
    }

    // The handlers the adapter attached to the latest REFER. At least one REFER must have been
    // recorded on the current call.
    const VoiceSipReferEvents& events() const { return call->refers.back().events; }

    static SipReferResult result(bool accepted, bool indeterminate, std::optional<int> status,
                                 std::optional<QString> message) {
        return SipReferResult::of(accepted, indeterminate, status, std::move(message));
    }

    FakeTime time;
    // Declared before log, whose initializer uses it.
    LogRedactor redactor{u"salt"_qs};
    AppLog log{time, time, redactor, QString()};
    std::shared_ptr<FakeVoiceSipCall> call = std::make_shared<FakeVoiceSipCall>();
};

struct OutcomeRow {
    const char* cause;
    // Causes the one event that should settle the transfer. It gets the fixture for rows that move
    // time and the fake call for rows where the stack reports.
    std::function<void(SipReferAdapterTest&, FakeVoiceSipCall&)> report;
    bool accepted;
    // True when the transfer may or may not have happened: no response, a dialog that ended first,
    // or a timeout. A definite refusal such as 603 leaves it false.
    bool indeterminate;
    // Empty when no code was reported, which includes an acceptance whose text, "OK, done", is not
    // a status line.
    std::optional<int> statusCode;
    std::optional<QString> message;
};

TEST_F(SipReferAdapterTest, EveryReportGivesItsOutcomeOnceAndLeavesNoHandlerBehind) {
    const std::vector<OutcomeRow> rows = {
        {"100 then 200 NOTIFY",
         [](auto&, FakeVoiceSipCall& c) {
             // Provisional reports have no handler: only the final one counts.
             c.refers.back().events.accepted("SIP/2.0 200 OK");
         },
         true, false, 200, std::nullopt},
        {"2xx NOTIFY without a status line",
         [](auto&, FakeVoiceSipCall& c) { c.refers.back().events.accepted("OK, done"); }, true,
         false, std::nullopt, std::nullopt},
        {"603 NOTIFY",
         [](auto&, FakeVoiceSipCall& c) { c.refers.back().events.failed("SIP/2.0 603 Declined"); },
         false, false, 603, u"The destination did not accept the transfer."_qs},
        {"REFER answered 403",
         [](auto&, FakeVoiceSipCall& c) { c.refers.back().events.requestFailed(403); }, false,
         false, 403, u"The transfer request was rejected."_qs},
        {"REFER failed without response",
         [](auto&, FakeVoiceSipCall& c) { c.refers.back().events.requestFailed(std::nullopt); },
         false, true, std::nullopt, u"Transfer confirmation was interrupted."_qs},
        {"dialog ended first", [](auto&, FakeVoiceSipCall& c) { c.endSession(false); }, false, true,
         std::nullopt, u"The dialog ended before transfer confirmation."_qs},
        {"dialog failed first", [](auto&, FakeVoiceSipCall& c) { c.endSession(true); }, false, true,
         std::nullopt, u"The dialog failed before transfer confirmation."_qs},
        {"no report within 25 s (a malformed NOTIFY is never reported)",
         [](SipReferAdapterTest& t, auto&) { t.time.advance(1s); }, false, true, std::nullopt,
         u"Transfer confirmation timed out."_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cause);
        // A new fake for each row keeps the REFER and watcher counts below independent of earlier
        // rows.
        call = std::make_shared<FakeVoiceSipCall>();
        auto outcome = send();
        ASSERT_EQ(call->refers.size(), 1u);
        EXPECT_EQ(call->refers.back().target, "carol@acme.example");
        EXPECT_FALSE(call->refers.back().replaces);
        // While waiting, the adapter watches the call for its end, since the dialog can go away
        // before any report.
        EXPECT_EQ(call->endWatchers(), 1u);
        // One second short of the 25 second limit. The timeout row adds the missing second, and
        // the other rows settle just before it.
        time.advance(24s);
        EXPECT_FALSE(outcome->done);

        row.report(*this, *call);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(*outcome->value,
                  result(row.accepted, row.indeterminate, row.statusCode, row.message));
        // The watcher has to go once the outcome is known, or the finished transfer would still
        // react when the call ends later.
        EXPECT_EQ(call->endWatchers(), 0u);

        // Later reports and the timer change nothing.
        events().accepted("SIP/2.0 200 OK");
        events().failed("SIP/2.0 486 Busy Here");
        // Now 54 seconds or more after the start, so a timer left running would have fired and
        // replaced the result.
        time.advance(30s);
        EXPECT_EQ(*outcome->value,
                  result(row.accepted, row.indeterminate, row.statusCode, row.message));
    }
}

TEST_F(SipReferAdapterTest, ACallThatCannotTransferOrThrowsIsRefusedAtOnce) {
    // The call turns the transfer down by its return value, without an exception. That gives a
    // definite refusal, not an indeterminate one.
    call->referAnswer = false;
    auto unconfirmed = send();
    ASSERT_TRUE(unconfirmed->done);
    EXPECT_EQ(*unconfirmed->value,
              result(false, false, std::nullopt, u"The call cannot be transferred."_qs));
    EXPECT_EQ(call->endWatchers(), 0u);

    call->referAnswer = true;
    // An exception from the stack becomes a result with a general message; its own text does not
    // appear there.
    call->failNext = "Invalid target: carol@acme.example";
    auto thrown = send();
    ASSERT_TRUE(thrown->done);
    EXPECT_EQ(*thrown->value,
              result(false, false, std::nullopt, u"The transfer could not be started."_qs));
    EXPECT_EQ(call->endWatchers(), 0u);
}

// The consult call's dialog must be identified completely before the REFER goes out: the call id,
// our tag and the far end's tag.
TEST_F(SipReferAdapterTest, AnAttendedTransferCarriesTheConsultDialogOrSendsNothing) {
    auto consult = std::make_shared<FakeVoiceSipCall>();
    consult->callId = "consult-call";
    consult->localTag = "ours";
    consult->remoteTag = "theirs";
    auto outcome = send(consult);
    ASSERT_EQ(call->refers.size(), 1u);
    ASSERT_TRUE(call->refers.back().replaces);
    EXPECT_EQ(call->refers.back().replaces->call_id, "consult-call");
    // The consult call's local tag goes out as from_tag and its remote tag as to_tag. Swapped,
    // they would name a different dialog.
    EXPECT_EQ(call->refers.back().replaces->from_tag, "ours");
    EXPECT_EQ(call->refers.back().replaces->to_tag, "theirs");
    events().accepted("SIP/2.0 200 OK");
    EXPECT_TRUE(outcome->value->accepted);

    // Each entry spoils one part of a fresh consult call. An empty tag counts as missing, and an
    // exception while reading the call id ends in the same refusal.
    const std::vector<std::function<void(FakeVoiceSipCall&)>> incomplete = {
        [](FakeVoiceSipCall& c) { c.remoteTag.reset(); },
        [](FakeVoiceSipCall& c) { c.localTag = ""; },
        [](FakeVoiceSipCall& c) { c.callId.reset(); },
        [](FakeVoiceSipCall& c) { c.failCallId = "no request"; },
    };
    for (const auto& spoil : incomplete) {
        auto unready = std::make_shared<FakeVoiceSipCall>();
        spoil(*unready);
        auto refused = send(unready);
        ASSERT_TRUE(refused->done);
        EXPECT_EQ(*refused->value,
                  result(false, false, std::nullopt,
                         u"The consult call is not fully connected yet. Please try again."_qs));
    }
    // Still just the REFER of the successful transfer above: the refused ones never reached the
    // call.
    EXPECT_EQ(call->refers.size(), 1u);
    EXPECT_EQ(call->endWatchers(), 0u);
}

// The text must begin with SIP/2.0 in upper case, followed by a code of three digits. Several
// spaces before the code are accepted, so the 486 line parses, while a leading space, lower case
// or the two-digit 20 gives no code.
TEST(SipReferStatusLine, OnlyALeadingSipStatusLineGivesACode) {
    EXPECT_EQ(SipReferAdapter::statusCodeOf("SIP/2.0 200 OK"), 200);
    EXPECT_EQ(SipReferAdapter::statusCodeOf("SIP/2.0   486 Busy Here\r\nmore"), 486);
    EXPECT_EQ(SipReferAdapter::statusCodeOf(" SIP/2.0 200 OK"), std::nullopt);
    EXPECT_EQ(SipReferAdapter::statusCodeOf("sip/2.0 200 OK"), std::nullopt);
    EXPECT_EQ(SipReferAdapter::statusCodeOf("SIP/2.0 20 OK"), std::nullopt);
    EXPECT_EQ(SipReferAdapter::statusCodeOf(""), std::nullopt);
}

}  // namespace
}  // namespace nembra::testing
