/*
 * Parses Via values and checks the protocol, host, host type, port, branch and parameters left in
 * the record, together with the place where the match ends. The table drives the record test and
 * the memo comparison; the other tests go through Grammar::parse or start sub-rules alone. With
 * several via-parms in one value the record is a mix: the host comes from the last one, but the
 * branch from the first.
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

struct ViaCase {
    const char* text;
    bool matches;
    // "sip" is stored as "SIP". The version and the transport have no expected field here.
    std::optional<std::string> protocol = none;
    // Later writes win: the sent-by host comes first, then a received or maddr parameter replaces
    // it. A sent-by name keeps its case, as in "Pbx1.Example.COM", while maddr=Pbx2 gives "pbx2".
    std::optional<std::string> host = none;
    std::optional<std::string> host_type = none;
    // Taken from the sent-by, so 5060 stays although rport=5062 follows.
    std::optional<std::int64_t> port = none;
    // Null when the first via-parm has no branch, even if a later one carries it.
    std::optional<std::string> branch = none;
    // Parameters read by a rule of their own, such as ttl or a token branch, are missing here. A
    // bare "rport" has no "=" and is therefore a generic parameter without a value, whereas
    // "rport=" leaves no entry.
    Params params = {};
    int end = -1;  // where the match ends; -1: the whole text
};

void PrintTo(const ViaCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

// Digit limits show in the ends: "SIP/2.0/UDP pbx1" is 16 long, ";ttl=" makes 21 and three digits
// of 1000 make 24, so the branch after it is never read. Likewise ";rport=" makes 23 and five
// digits of 123456 make 28. An empty parameter stops the match as well: ";;x=1" ends it at 32,
// before the first of the two semicolons.
const ViaCase kViaCases[] = {
    {"SIP/2.0/WSS pbx1;branch=z9hG4bK776asdhds", true, "SIP", "pbx1", "domain", none,
     "z9hG4bK776asdhds"},
    // the received address replaces the sent-by host; the rport value is kept nowhere
    {"SIP/2.0/UDP 10.0.0.1:5060;received=10.0.0.2;rport=5062;branch=z9hG4bKx", true, "SIP",
     "10.0.0.2", "IPv4", 5060, "z9hG4bKx"},
    {"SIP/2.0/UDP [2001:db8::1]:5070;received=2001:db8::2", true, "SIP", "2001:db8::2", "IPv6",
     5070},
    {"SIP/2.0/UDP [2001:db8::1]", true, "SIP", "[2001:db8::1]", "IPv6"},
    {"SIP/2.0/TCP pbx1;rport", true, "SIP", "pbx1", "domain", none, none, {{"rport", none}}},
    {"SIP/2.0/TCP pbx1;rport=;x=1", true, "SIP", "pbx1", "domain", none, none, {{"x", "1"}}},
    // the topmost via-parm names the transaction
    {"SIP/2.0/TCP pbx1;branch=z9hG4bK1, SIP/2.0/TCP pbx2;branch=z9hG4bK2", true, "SIP", "pbx2",
     "domain", none, "z9hG4bK1"},
    {"SIP/2.0/TCP pbx1;branch=z9hG4bK1 ,\r\n SIP/2.0/TCP pbx2:5062", true, "SIP", "pbx2", "domain",
     5062, "z9hG4bK1"},
    {"SIP/2.0/TCP pbx1, SIP/2.0/TCP pbx2;branch=z9hG4bK2", true, "SIP", "pbx2", "domain"},
    {"SIP/2.0/WSS pbx1;maddr=Pbx2;branch=z9hG4bK1", true, "SIP", "pbx2", "domain", none,
     "z9hG4bK1"},
    {"SIP/2.0/UDP pbx1;ttl=16", true, "SIP", "pbx1", "domain"},
    {"SIP/2.0/UDP pbx1;ttl=1000;branch=z9hG4bK1",
     true,
     "SIP",
     "pbx1",
     "domain",
     none,
     none,
     {},
     24},
    {"SIP/2.0/UDP pbx1;rport=123456", true, "SIP", "pbx1", "domain", none, none, {}, 28},
    {"SIP / 2.0 / UDP pbx1", true, "SIP", "pbx1", "domain"},
    {"sip/2.0/udp Pbx1.Example.COM : 5060", true, "SIP", "Pbx1.Example.COM", "domain", 5060},
    {"HTTP/1.1/TCP h", true, "HTTP", "h", "domain"},
    {"SIP/2.0/UDP pbx1;BRANCH=z9hG4bK1;Received=10.0.0.2", true, "SIP", "10.0.0.2", "IPv4", none,
     "z9hG4bK1"},
    // a branch that is no token is read as a generic parameter, quotes kept
    {"SIP/2.0/UDP pbx1;branch=\"z9 x\"",
     true,
     "SIP",
     "pbx1",
     "domain",
     none,
     "\"z9 x\"",
     {{"branch", "\"z9 x\""}}},
    // received takes addresses only; a host name is an ordinary parameter
    {"SIP/2.0/UDP pbx1;received=pbx3;foo",
     true,
     "SIP",
     "pbx1",
     "domain",
     none,
     none,
     {{"received", "pbx3"}, {"foo", none}}},
    {"SIP/2.0/UDP pbx1;branch=z9hG4bK1;;x=1",
     true,
     "SIP",
     "pbx1",
     "domain",
     none,
     "z9hG4bK1",
     {},
     32},
    // folded white space around the slashes and before the sent-by
    {"SIP  /   2.0\r\n /UDP\r\n    192.0.2.2;branch=390skdjuw", true, "SIP", "192.0.2.2", "IPv4",
     none, "390skdjuw"},
    {"SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~", true, "SIP", "host1.example.com",
     "domain", none, "z9hG4bK-.!%66*_+`'~"},
    // a bracketed received address is no via-received; as a generic parameter it still names the
    // host
    {"SIP/2.0/UDP [2001:db8::9:1];received=[2001:db8::9:255];branch=z9hG4bKas3-111",
     true,
     "SIP",
     "[2001:db8::9:255]",
     "IPv6",
     none,
     "z9hG4bKas3-111",
     {{"received", "[2001:db8::9:255]"}}},
    {"SIPS/2.0/TLS pbx1", false},
    {"SIP/2.0/TLS-SCTP pbx1", false},
    {"SIP/2.0/UDPpbx1", false},
    {"SIP/2.0/UDP", false},
    {"SIP/2.0 pbx1", false},
    {";branch=z9hG4bK1", false},
    {"", false},
};

class ViaTest : public ::testing::TestWithParam<ViaCase> {};

TEST_P(ViaTest, FillsTheRecord) {
    const ViaCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "Via");
    // This stops the run on a wrong outcome, before any field is compared.
    ASSERT_EQ(parser.success(), c.matches);
    if (!c.matches) {
        return;
    }
    EXPECT_EQ(value.asParsedData(), parser.sharedData());
    const ParsedData& data = parser.data();
    EXPECT_EQ(data.protocol, c.protocol);
    EXPECT_EQ(data.host, c.host);
    EXPECT_EQ(data.host_type, c.host_type);
    EXPECT_EQ(data.port, c.port);
    EXPECT_EQ(data.branch, c.branch);
    EXPECT_EQ(paramsOf(data.params), c.params);
    // The cursor is compared in every matching row, since a parameter that was cut short can leave
    // the fields looking right.
    EXPECT_EQ(parser.cursor(), c.end < 0 ? static_cast<int>(std::string(c.text).size()) : c.end);
}

INSTANTIATE_TEST_SUITE_P(ViaValues, ViaTest, ::testing::ValuesIn(kViaCases));

TEST(ViaTest, BranchReachesTheCallerThroughTheFacade) {
    GrammarResult result =
        Grammar::parse("SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK56sdasks;rport", "Via");
    ASSERT_TRUE(result);
    // The pointer is checked before it is dereferenced below. There is no parser object here, so
    // the returned value is the one way to the record.
    ASSERT_TRUE(result.value().asParsedData());
    EXPECT_EQ(result.value().asParsedData()->branch, "z9hG4bK56sdasks");
    // A value without a sent-by does not match, and the facade reports that as a false result.
    EXPECT_FALSE(Grammar::parse("SIP/2.0/WSS", "Via"));
}

// Sub-rules started by name give their own values.
TEST(ViaTest, SubRulesGiveTheirOwnValues) {
    struct SubRuleCase {
        const char* rule;
        const char* text;
        GrammarValue value;
    };
    // via_params passes on the value of the parameter it matched: the text for a branch, written
    // in any case and with blanks around "=", and an empty value for ttl. transport and
    // response_port give empty values too.
    const SubRuleCase cases[] = {
        {"via_branch", "branch=z9hG4bK1", "z9hG4bK1"},
        {"via_params", "Branch = z9hG4bK1", "z9hG4bK1"},
        {"via_params", "ttl=5", GrammarValue{}},
        {"protocol_name", "sIp", "SIP"},
        {"protocol_name", "HTTP", "HTTP"},
        {"transport", "UDP", GrammarValue{}},
        {"response_port", "rport=5060", GrammarValue{}},
    };
    for (const SubRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, c.rule);
        ASSERT_TRUE(parser.success());
        EXPECT_EQ(value, c.value);
    }
}

TEST(ViaTest, MemoOnAndOffGiveTheSameRecord) {
    // Values with several via-parms are among these rows, so the rule of first branch and last
    // host must hold without the memo as well.
    for (const ViaCase& c : kViaCases) {
        SCOPED_TRACE(c.text);
        testing::expectSameWithAndWithoutMemo(c.text, "Via");
    }
}

}  // namespace
}  // namespace ortane
