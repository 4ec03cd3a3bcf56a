/*
 * Parses Event, Subscription_State, Session_Expires, Replaces, Reason and Allow_Events values and
 * checks what they leave in the parser's record. One table gives the rule, the text, the expected
 * fields and the end of the match, and drives both the record test and the memo comparison.
 * Allow_Events is tested apart because it returns a list and leaves the record untouched. The
 * remaining tests compare event names after parsing and start sub-rules alone to see the values
 * they return.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "grammar_test_support.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

using testing::none;
using testing::Params;
using testing::paramsOf;

// The fields these headers write; every one not named must stay null.
struct Expected {
    // The lower-cased type without its parameters: "Dialog;id=17" gives "dialog".
    std::optional<std::string> event = none;
    // Kept as written: "Active" stays "Active" here, although substate_value started alone returns
    // "active".
    std::optional<std::string> state = none;
    // A known reason is lower-cased, so "tIMEOUT" gives "timeout"; an unknown one keeps its
    // spelling.
    std::optional<std::string> reason = none;
    // Filled from two places: the expires parameter of Subscription_State and the leading number
    // of Session_Expires. A value that is no number, as in "expires=abc", goes to params instead
    // and leaves this null.
    std::optional<std::int64_t> expires = none;
    std::optional<std::string> refresher = none;
    std::optional<std::string> call_id = none;
    // Only the lower-case spelling fills this field. "To-Tag=1" is read as a generic parameter and
    // is found in params under "to-tag".
    std::optional<std::string> to_tag = none;
    std::optional<std::string> from_tag = none;
    std::optional<std::string> protocol = none;
    // Names are lower-cased, but quoted values keep their quotes, unlike the auth_params of a
    // challenge. The cause of a Reason and the early-only flag of Replaces match without leaving
    // an entry here.
    Params params = {};
};

// For a row with matches false, expected and end are not looked at.
struct HeaderCase {
    const char* rule;
    const char* text;
    bool matches;
    Expected expected = {};
    int end = -1;  // where the match ends; -1: the whole text
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.rule << " \"" << c.text << "\"";
}

// Designated initialisers must follow the order in which Expected declares its members, whatever
// the order in the text: the Replaces row with from-tag first still names .to_tag before
// .from_tag. A row with an end stops early: "activex;expires=60" ends at 6, after "active", so
// expires stays null, and "SIP;cause=200, Q.850;cause=16" ends at 13, before the comma, so one
// reason is read.
const HeaderCase kHeaderCases[] = {
    {"Event", "Dialog;id=17", true, {.event = "dialog", .params = {{"id", "17"}}}},
    {"Event", "presence.winfo", true, {.event = "presence.winfo"}},
    {"Event",
     "refer ; ID = \"5\" ;x",
     true,
     {.event = "refer", .params = {{"id", "\"5\""}, {"x", none}}}},
    {"Event", "dialog", true, {.event = "dialog"}},
    {"Event", "a.b.", true, {.event = "a.b"}, 3},
    {"Event", ".dialog", false},
    {"Event", ";id=1", false},

    {"Subscription_State", "active;expires=600", true, {.state = "active", .expires = 600}},
    {"Subscription_State",
     "terminated;reason=noresource",
     true,
     {.state = "terminated", .reason = "noresource"}},
    {"Subscription_State",
     "terminated;reason=Timeout",
     true,
     {.state = "terminated", .reason = "timeout"}},
    {"Subscription_State",
     "terminated;reason=tIMEOUT",
     true,
     {.state = "terminated", .reason = "timeout"}},
    {"Subscription_State",
     "terminated;Reason=timeout",
     true,
     {.state = "terminated", .reason = "timeout"}},
    // a reason that only begins with a known one is an extension, kept as written
    {"Subscription_State",
     "terminated;reason=Noresource2",
     true,
     {.state = "terminated", .reason = "Noresource2"}},
    {"Subscription_State",
     "terminated;retry-after=30",
     true,
     {.state = "terminated", .params = {{"retry-after", "30"}}}},
    {"Subscription_State", "pending;retry_after=30", true, {.state = "pending"}},
    {"Subscription_State", "Active;Expires=60", true, {.state = "Active", .expires = 60}},
    {"Subscription_State", "activex;expires=60", true, {.state = "active"}, 6},
    {"Subscription_State",
     "waiting;expires=abc",
     true,
     {.state = "waiting", .params = {{"expires", "abc"}}}},
    {"Subscription_State", ";expires=1", false},

    {"Session_Expires", "1800;refresher=uas", true, {.expires = 1800, .refresher = "uas"}},
    {"Session_Expires", "1800;refresher=UAC", true, {.expires = 1800, .refresher = "uac"}},
    {"Session_Expires", "1800 ; Refresher = uac", true, {.expires = 1800, .refresher = "uac"}},
    {"Session_Expires", "1800", true, {.expires = 1800}},
    {"Session_Expires",
     "1800;refresher=foo",
     true,
     {.expires = 1800, .params = {{"refresher", "foo"}}}},
    {"Session_Expires",
     "90;x=1;refresher=uac",
     true,
     {.expires = 90, .refresher = "uac", .params = {{"x", "1"}}}},
    {"Session_Expires", "refresher=uac", false},

    {"Replaces",
     "a7c3@pc7;to-tag=7743;from-tag=6472",
     true,
     {.call_id = "a7c3@pc7", .to_tag = "7743", .from_tag = "6472"}},
    {"Replaces", "abc;early-only", true, {.call_id = "abc"}},
    {"Replaces", "abc;To-Tag=1", true, {.call_id = "abc", .params = {{"to-tag", "1"}}}},
    {"Replaces",
     "12345600@atlanta.example.com;from-tag=1234567;to-tag=12345;early-only",
     true,
     {.call_id = "12345600@atlanta.example.com", .to_tag = "12345", .from_tag = "1234567"}},
    {"Replaces", "abc@;to-tag=1", true, {.call_id = "abc"}, 3},
    {"Replaces", ";to-tag=1", false},

    {"Reason", "Q.850;cause=16", true, {.protocol = "q.850"}},
    {"Reason", "SIP;Cause=200", true, {.protocol = "sip"}},
    {"Reason", "SIP;cause=200, Q.850;cause=16", true, {.protocol = "sip"}, 13},
    {"Reason",
     "SIP ; cause=487 ;text=\"Call completed elsewhere\"",
     true,
     {.protocol = "sip", .params = {{"text", "\"Call completed elsewhere\""}}}},
    {"Reason",
     "preemption;cause=1;text=\"UA preemption\"",
     true,
     {.protocol = "preemption", .params = {{"text", "\"UA preemption\""}}}},
    {"Reason", ";cause=1", false},
};

class EventHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(EventHeaderTest, FillsTheRecord) {
    const HeaderCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, c.rule);
    // An assertion and not an expectation, because the fields mean nothing to the row if the
    // outcome is already wrong.
    ASSERT_EQ(parser.success(), c.matches);
    if (!c.matches) {
        return;
    }
    EXPECT_EQ(value.asParsedData(), parser.sharedData());
    // A const reference, so that the calls of rare() below use its const form. The state, reason,
    // call id and tags are kept there; the other fields sit in the record itself.
    const ParsedData& data = parser.data();
    const Expected& e = c.expected;
    EXPECT_EQ(data.event, e.event);
    EXPECT_EQ(data.rare().state, e.state);
    EXPECT_EQ(data.rare().reason, e.reason);
    EXPECT_EQ(data.expires, e.expires);
    EXPECT_EQ(data.refresher, e.refresher);
    EXPECT_EQ(data.rare().call_id, e.call_id);
    EXPECT_EQ(data.rare().to_tag, e.to_tag);
    EXPECT_EQ(data.rare().from_tag, e.from_tag);
    EXPECT_EQ(data.protocol, e.protocol);
    EXPECT_EQ(paramsOf(data.params), e.params);
    // Without an end in the row the whole text must be consumed, so unread text at the end fails
    // even when all fields are right.
    EXPECT_EQ(parser.cursor(), c.end < 0 ? static_cast<int>(std::string(c.text).size()) : c.end);
}

INSTANTIATE_TEST_SUITE_P(EventHeaders, EventHeaderTest, ::testing::ValuesIn(kHeaderCases));

// What the subscriber relies on: its own event name, parsed by the same rule, equals the one
// of a NOTIFY, however the NOTIFY spells it.
TEST(EventHeaderTest, EventNamesCompareAfterParsing) {
    GrammarResult own = Grammar::parse("dialog", "Event");
    GrammarResult received = Grammar::parse("Dialog;id=a1", "Event");
    ASSERT_TRUE(own && received);
    // Two null events would be equal too; that the name is filled at all is checked by the Event
    // rows of the table.
    EXPECT_EQ(own.value().asParsedData()->event, received.value().asParsedData()->event);
}

TEST(EventHeaderTest, AllowEventsGivesTheLowerCasedTypesAndStoresNothing) {
    GrammarParser parser;
    GrammarValue value = parser.parse("Dialog, presence.WINFO ,refer", "Allow_Events");
    ASSERT_TRUE(parser.success());
    // The value has the shape of the rule: the first type, then a list with one pair of comma and
    // type for each further one. The blanks around the commas are dropped, so " ,refer" gives
    // {",", "refer"}.
    GrammarList pairs{GrammarList{",", "presence.winfo"}, GrammarList{",", "refer"}};
    EXPECT_EQ(value, (GrammarList{"dialog", pairs}));
    // Equal to a new record, which shows that nothing was written.
    EXPECT_EQ(parser.data(), ParsedData{});
    EXPECT_FALSE(Grammar::parse(",dialog", "Allow_Events"));
}

TEST(EventHeaderTest, SubRulesGiveTheirOwnValues) {
    struct SubRuleCase {
        const char* rule;
        const char* text;
        GrammarValue value;
    };
    // Rules that only write to the record, such as to_tag and s_e_expires, give an empty value
    // when started alone. event_reason_value lower-cases the known "GiveUp" but returns the
    // unknown "Other" unchanged.
    const SubRuleCase cases[] = {
        {"event_type", "Presence.WInfo", "presence.winfo"},
        {"substate_value", "Active", "active"},
        {"substate_value", "waiting", "waiting"},
        {"event_reason_value", "GiveUp", "giveup"},
        {"event_reason_value", "Other", "Other"},
        {"replaces_param", "early-only", "early-only"},
        {"to_tag", "to-tag=1", GrammarValue{}},
        {"s_e_expires", "90", GrammarValue{}},
        {"reason_cause", "cause=16", GrammarValue{}},
    };
    for (const SubRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, c.rule);
        ASSERT_TRUE(parser.success());
        EXPECT_EQ(value, c.value);
    }
}

TEST(EventHeaderTest, MemoOnAndOffGiveTheSameRecord) {
    // Includes the rows that stop early or fail, where a wrong memo entry could show in the cursor
    // alone.
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        testing::expectSameWithAndWithoutMemo(c.text, c.rule);
    }
}

}  // namespace
}  // namespace ortane
