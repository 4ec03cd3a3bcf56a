/*
 * Runs single host and port rules of GrammarParser on short texts and checks whether the rule
 * matched, how many bytes it consumed and what it left in the parser's data. Two tables drive
 * parameterized tests, and each case gets a new parser, so nothing carries over between cases.
 * Matching is by prefix: a case can succeed with the cursor well before the end of its text, and
 * the expected end then shows which form was taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

struct HostCase {
    const char* rule;
    const char* text;
    // When false, the test returns right after checking it, and the fields below are not compared.
    bool matches;
    int end;                // bytes consumed
    const char* host;       // record's host after the parse (nullptr: none)
    const char* host_type;  // nullptr: none
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe a case
// in readable form instead of dumping the struct's bytes.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.rule << " on \"" << c.text << "\"";
}

class HostRulesTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostRulesTest, MatchesAndStoresTheHost) {
    const HostCase& c = GetParam();
    GrammarParser parser;
    parser.parse(c.text, c.rule);
    ASSERT_EQ(parser.success(), c.matches) << c.rule << " on " << c.text;
    if (!c.matches) {
        return;
    }
    EXPECT_EQ(parser.cursor(), c.end) << c.text;
    const ParsedData& data = parser.data();
    EXPECT_EQ(data.host, c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.text;
    EXPECT_EQ(data.host_type, c.host_type ? std::optional<std::string>(c.host_type) : std::nullopt)
        << c.text;
}

// The same text can end differently by rule. "1.2.3.4.a" is a nine-byte domain for host, but
// via_host stops after the seven bytes of the IPv4 address. "a.b.1" fails as a hostname, while
// host settles for the single label "a". host lower-cases "Atlanta.Example.COM" where via_host
// keeps it, yet "_Sip" keeps its capital under host too.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostRulesTest,
    ::testing::Values(
        HostCase{"host", "Atlanta.Example.COM", true, 19, "atlanta.example.com", "domain"},
        HostCase{"via_host", "Atlanta.Example.COM", true, 19, "Atlanta.Example.COM", "domain"},
        HostCase{"hostname", "a.b.", true, 4, "a.b.", "domain"},
        HostCase{"hostname", "a.b.1", false, 0, nullptr, nullptr},
        HostCase{"hostname", "123", false, 0, nullptr, nullptr},
        HostCase{"host", "a.b.1", true, 1, "a", "domain"},
        HostCase{"host", "123", true, 3, "123", "domain"},
        HostCase{"host", "192.0.2.4", true, 9, "192.0.2.4", "IPv4"},
        HostCase{"host", "1.2.3.4.a", true, 9, "1.2.3.4.a", "domain"},
        HostCase{"via_host", "1.2.3.4.a", true, 7, "1.2.3.4", "IPv4"},
        HostCase{"host", "256.1.1.1", true, 3, "256", "domain"},
        HostCase{"IPv4address", "1.2.3.1234", true, 9, "1.2.3.123", "IPv4"},
        HostCase{"host", "_Sip.x", true, 4, "_Sip", "domain"},
        HostCase{"host", "[2001:db8::10]", true, 14, "[2001:db8::10]", "IPv6"},
        HostCase{"host", "[::]", true, 4, "[::]", "IPv6"},
        HostCase{"host", "[::1]", true, 5, "[::1]", "IPv6"},
        HostCase{"IPv6address", "::ffff:1.2.3.4", true, 14, "::ffff:1.2.3.4", "IPv6"},
        HostCase{"IPv6address", "1:2:3:4:5:6:7:8", true, 15, "1:2:3:4:5:6:7:8", "IPv6"},
        HostCase{"IPv6address", "fe80::1%eth0", true, 7, "fe80::1", "IPv6"},
        HostCase{"IPv6reference", "[1:2:3:4:5:6:7:8:9]", false, 0, "1:2:3:4:5:6:7:8", "IPv6"},
        HostCase{"IPv6reference", "[fe80::1%eth0]", false, 0, "fe80::1", "IPv6"},
        HostCase{"host", "", false, 0, nullptr, nullptr}));

struct PortCase {
    const char* rule;
    const char* text;
    int end;
    // An empty optional means that no port was read, which is different from a port of 0.
    std::optional<std::int64_t> port;
    const char* host;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.rule << " on \"" << c.text << "\"";
}

class PortRulesTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortRulesTest, StoresThePortOfAtMostFiveDigits) {
    const PortCase& c = GetParam();
    GrammarParser parser;
    parser.parse(c.text, c.rule);
    ASSERT_TRUE(parser.success());
    EXPECT_EQ(parser.cursor(), c.end);
    EXPECT_EQ(parser.data().port, c.port);
    EXPECT_EQ(parser.data().host, std::optional<std::string>(c.host));
}

// At most five digits are taken: "pbx:123456" ends at 4 + 5 = 9 with port 12345. A colon without
// digits stores 0. hostport allows no space before the colon and stops at 3, while sent_by accepts
// spaces around it and ends at 15 + 3 + 4 = 22.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortRulesTest,
    ::testing::Values(PortCase{"hostport", "pbx:5060", 8, 5060, "pbx"},
                      PortCase{"hostport", "pbx:", 4, 0, "pbx"},
                      PortCase{"hostport", "pbx:123456", 9, 12345, "pbx"},
                      PortCase{"hostport", "pbx:99999", 9, 99999, "pbx"},
                      PortCase{"hostport", "pbx :5060", 3, std::nullopt, "pbx"},
                      PortCase{"hostport", "[::1]:5061", 10, 5061, "[::1]"},
                      PortCase{"sent_by", "PBX.example.com : 5060;x", 22, 5060, "PBX.example.com"},
                      PortCase{"sent_by", "192.0.2.1", 9, std::nullopt, "192.0.2.1"}));

TEST(HostRulesTest, PortMatchesNothingAtTheEnd) {
    GrammarParser parser;
    parser.parse("", "port");
    EXPECT_TRUE(parser.success());
    // Empty input still counts as a match of port, and it stores 0 instead of leaving the port
    // unset.
    EXPECT_EQ(parser.data().port, 0);
}

TEST(HostRulesTest, HostValueIsTheStoredHostAndKind) {
    GrammarParser parser;
    GrammarValue value = parser.parse("Example.COM", "host");
    ASSERT_NE(value.asHost(), nullptr);
    EXPECT_EQ(*value.asHost(), (HostValue{"domain", "example.com"}));
    value = parser.parse("[::1]", "host");
    EXPECT_EQ(*value.asHost(), (HostValue{"IPv6", "[::1]"}));
}

}  // namespace
}  // namespace ortane
