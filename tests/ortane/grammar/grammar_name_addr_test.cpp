/*
 * Checks the rules for name addresses, methods, tags and media subtypes by starting each one by
 * name on a GrammarParser. The rules write what they find into the parser's record while they
 * match, and a later failure does not take it back. For that reason the name-address table states
 * the stored pieces for failed texts too. Methods are stored as written, and the enum value is
 * asked of the record separately.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

// The stored fields are checked for every row, whether it matches or not. Code that reads the
// record after a failed parse can meet just such leftovers.
struct NameAddrCase {
    const char* text;
    bool matches;
    std::optional<std::string> display_name;  // stored display name
    const char* user;                         // of the URI in angle brackets; nullptr: no URI
};

void PrintTo(const NameAddrCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class NameAddrTest : public ::testing::TestWithParam<NameAddrCase> {};

TEST_P(NameAddrTest, StoresTheDisplayNameAndTheUri) {
    const NameAddrCase& c = GetParam();
    GrammarParser parser;
    parser.parse(c.text, "name_addr");
    // Fatal on a wrong outcome only. A row that is expected to fail carries on to the checks of
    // what it left in the record.
    ASSERT_EQ(parser.success(), c.matches);
    EXPECT_EQ(parser.data().display_name, c.display_name);
    if (c.user != nullptr) {
        // Must be fatal, as the next line dereferences the optional.
        ASSERT_TRUE(parser.data().uri);
        EXPECT_EQ(parser.data().uri->user(), c.user);
    } else {
        EXPECT_FALSE(parser.data().uri);
    }
}

const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    NameAddresses, NameAddrTest,
    ::testing::Values(
        NameAddrCase{"Alice <sip:alice@atlanta.com>", true, "Alice", "alice"},
        NameAddrCase{"Alice\t  <sip:alice@atlanta.com>", true, "Alice", "alice"},
        NameAddrCase{"Dr. J. Doe <sip:jdoe@h>", true, "Dr. J. Doe", "jdoe"},
        NameAddrCase{"Lee \t M.\r\n  Calico <sip:lee@h>", true, "Lee M. Calico", "lee"},
        NameAddrCase{"\"Bob \\\"B\\\"\" <sips:bob@biloxi.com>", true, "Bob \"B\"", "bob"},
        NameAddrCase{"\"\"<sip:x@h>", true, "", "x"},
        NameAddrCase{"\"Caf\xC3\xA9\" <sip:c@h>", true, "Caf\xC3\xA9", "c"},
        NameAddrCase{"  <sip:carol@chicago.com>", true, none, "carol"},
        NameAddrCase{"<sip:carol@chicago.com>;tag=1", true, none, "carol"},
        // an unquoted name ends before non-ASCII letters; the stored part stays
        NameAddrCase{"Caf\xC3\xA9 <sip:c@h>", false, "Caf", nullptr},
        NameAddrCase{"Bob \"B\" <sip:b@h>", false, "Bob", nullptr},
        NameAddrCase{"sip:alice@atlanta.com", false, "sip", nullptr},
        NameAddrCase{"<tel:+15551234>", false, none, nullptr},
        // the URI is built before the missing ">" is found
        NameAddrCase{"<sip:a@h?X=1", false, none, "a"}));

struct MethodCase {
    const char* text;
    int end;
    const char* method_str;
    // Empty for a method that has no enum value; its text is still stored.
    std::optional<SipMethod> method;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class MethodRuleTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodRuleTest, StoresTheMethodAsWritten) {
    const MethodCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "Method");
    ASSERT_TRUE(parser.success());
    EXPECT_EQ(parser.cursor(), c.end);
    // The rule gives the method text as its value and also stores it, so both places are checked.
    EXPECT_EQ(value, GrammarValue(c.method_str));
    EXPECT_EQ(parser.data().method_str, c.method_str);
    EXPECT_EQ(parser.data().method(), c.method);
}

// The known names match in capitals and as prefixes, so "INVITEX" ends at 6 with "INVITE", and
// "ACKNOWLEDGE" at 3 with "ACK". Anything else is taken as a whole token, as "Acknowledge" is up
// to 11. "invite" comes in as such a token and is stored in lower case, yet its enum value is
// INVITE, because that lookup ignores case.
INSTANTIATE_TEST_SUITE_P(
    Methods, MethodRuleTest,
    ::testing::Values(MethodCase{"INVITE sip:x", 6, "INVITE", SipMethod::INVITE},
                      MethodCase{"ACK", 3, "ACK", SipMethod::ACK},
                      MethodCase{"OPTIONS", 7, "OPTIONS", SipMethod::OPTIONS},
                      MethodCase{"BYE", 3, "BYE", SipMethod::BYE},
                      MethodCase{"CANCEL", 6, "CANCEL", SipMethod::CANCEL},
                      MethodCase{"REGISTER", 8, "REGISTER", SipMethod::REGISTER},
                      MethodCase{"SUBSCRIBE", 9, "SUBSCRIBE", SipMethod::SUBSCRIBE},
                      MethodCase{"NOTIFY", 6, "NOTIFY", SipMethod::NOTIFY},
                      MethodCase{"REFER", 5, "REFER", SipMethod::REFER},
                      MethodCase{"INFO", 4, "INFO", SipMethod::INFO},
                      MethodCase{"UPDATE", 6, "UPDATE", SipMethod::UPDATE},
                      MethodCase{"FOO.bar", 7, "FOO.bar", std::nullopt},
                      MethodCase{"invite", 6, "invite", SipMethod::INVITE},
                      MethodCase{"INVITEX", 6, "INVITE", SipMethod::INVITE},
                      MethodCase{"ACKNOWLEDGE", 3, "ACK", SipMethod::ACK},
                      MethodCase{"Acknowledge", 11, "Acknowledge", std::nullopt}));

TEST(NameAddrRulesTest, TagParamIgnoresTheCaseOfItsNameOnly) {
    // The name may be in any case and have white space around the "=", but the value must keep its
    // capitals.
    for (const char* text : {"tag=AbC", "TAG = AbC", "Tag\t=AbC"}) {
        GrammarParser parser;
        parser.parse(text, "tag_param");
        ASSERT_TRUE(parser.success()) << text;
        EXPECT_EQ(parser.data().tag, "AbC") << text;
    }
}

TEST(NameAddrRulesTest, EarlyFlagIsExact) {
    GrammarParser parser;
    EXPECT_EQ(parser.parse("early-only", "early_flag"), GrammarValue("early-only"));
    // Only the exact lower-case spelling counts here, unlike the name of the tag parameter.
    parser.parse("Early-Only", "early_flag");
    EXPECT_FALSE(parser.success());
}

TEST(NameAddrRulesTest, MediaSubtypesAreTokens) {
    GrammarParser parser;
    EXPECT_EQ(parser.parse("x-custom", "m_subtype"), GrammarValue("x-custom"));
    EXPECT_EQ(parser.parse("vnd.example+xml", "extension_token"), GrammarValue("vnd.example+xml"));
    // Started on its own, this rule gives a list of prefix and remainder. The prefix comes back as
    // "x-" even though the text has a capital.
    EXPECT_EQ(parser.parse("X-custom", "x_token"), GrammarValue(GrammarList{"x-", "custom"}));
    // A slash cannot be part of a token, so nothing matches at the very first character.
    parser.parse("/x", "m_subtype");
    EXPECT_FALSE(parser.success());
}

}  // namespace
}  // namespace ortane
