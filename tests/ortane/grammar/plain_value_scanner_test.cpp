/*
 * Holds the quick scanner for plain Content-Length, Max-Forwards, Call-ID, CSeq and Via values to
 * the results of the full grammar. A table fixes which texts the scanner reads and which it leaves
 * alone, and the helper compares each value it reads with the grammar's result. The messages on
 * disk then go through the same helper, without any demand on how many of them are read.
 */
#include "ortane/grammar/plain_value_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/header_values_on_disk.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {
namespace {

// Whatever the scanner reads is what the grammar gives for the same text, records included.
void expectScannerAgreesWithGrammar(std::string_view value, Rule rule) {
    // A declined value passes here without a comparison; whether declining was right is checked
    // against the table's plain flag.
    const std::optional<GrammarValue> scanned = scanPlainValue(value, rule);
    if (!scanned) {
        return;
    }
    SCOPED_TRACE(std::string(value));
    GrammarResult grammar = Grammar::parse(value, rule);
    ASSERT_TRUE(grammar.ok()) << "the scanner read a value the grammar refuses";
    // These two rules give a pointer to a record, so the records are compared through it by
    // content.
    if (rule == Rule::CSeq || rule == Rule::Via) {
        ASSERT_NE(grammar.value().asParsedData(), nullptr);
        ASSERT_NE(scanned->asParsedData(), nullptr);
        EXPECT_EQ(*scanned->asParsedData(), *grammar.value().asParsedData());
    } else {
        EXPECT_EQ(*scanned, grammar.value());
    }
}

// The unnamed namespace keeps this type apart from the ValueCase of the header value tests, which
// has other fields.
struct ValueCase {
    Rule rule;
    std::string value;
    bool plain;  // whether the scanner reads it, rather than leaving it to the grammar
};

// A false flag does not mean the text is invalid, just that the scanner must not answer for it.
// The CSeq rule accepts a tab before the method, for example, yet the scanner leaves "1\tINVITE"
// to it. The scanner takes a value only as a whole: in "a@b@c" the grammar stops after "a@b", so
// the scanner declines. Names that merely begin like a known Via parameter, such as "branchx" or
// "ttlx", count as ordinary parameters and are read.
TEST(PlainValueScannerTest, ReadsThePlainFormsAsTheGrammarDoesAndLeavesTheRest) {
    const std::vector<ValueCase> cases = {
        {Rule::Content_Length, "517", true},
        {Rule::Content_Length, "0042", true},
        {Rule::Content_Length, "99999999999999999999999", true},  // too large: 0, as the grammar
        {Rule::Content_Length, "12abc", false},
        {Rule::Content_Length, "", false},
        {Rule::Max_Forwards, "70", true},
        {Rule::Max_Forwards, "-1", false},
        {Rule::Call_ID, "1c2v3b4n5m6q7w8e9r0t", true},
        {Rule::Call_ID, "a84b4c76e66710@pc33.atlanta.com", true},
        {Rule::Call_ID, "f81d4fae-7dec-11d0-a765-00a0c91e6bf6@[2001:db8::9]:\"x\"{}", true},
        {Rule::Call_ID, "a@b@c", false},
        {Rule::Call_ID, "@b", false},
        {Rule::Call_ID, "a b", false},
        {Rule::CSeq, "41 NOTIFY", true},
        {Rule::CSeq, "007   INVITE", true},
        {Rule::CSeq, "1 PUBLISH", true},
        {Rule::CSeq, "1 invite", true},
        {Rule::CSeq, "1 INVITEX", false},  // INVITE, then "X" the grammar leaves unread
        {Rule::CSeq, "1\tINVITE", false},
        {Rule::CSeq, "INVITE", false},
        {Rule::CSeq, "1 ", false},
        {Rule::Via, "SIP/2.0/WSS qv8r4lq2cd0s.invalid;branch=z9hG4bK1266113", true},
        {Rule::Via, "SIP/2.0/UDP 10.20.0.5:5060;branch=z9hG4bKd6f1e0c9;rport=5060", true},
        {Rule::Via, "SIP/2.0/WSS Host.Invalid;received=198.51.100.23;branch=z9;rport;X=Y", true},
        {Rule::Via, "SIP/2.0/TCP  10.0.0.1:5;branchx=1;rportx;receivedx=a;ttlx=2", true},
        {Rule::Via, "SIP/2.0/TCPX 10.0.0.1", false},
        {Rule::Via, "SIP/2.0/UDP 10.0.0.1x", false},
        {Rule::Via, "SIP/2.0/UDP 1.2.3.4.example.com", false},
        {Rule::Via, "SIP/2.0/UDP h;ttl=5", false},
        {Rule::Via, "SIP/2.0/UDP h;maddr=1.2.3.4", false},
        {Rule::Via, "SIP/2.0/UDP h;received=[::1]", false},
        {Rule::Via, "SIP/2.0/UDP h;branch", false},
        {Rule::Via, "SIP/2.0/UDP h;x=\"q\"", false},
        {Rule::Via, "SIP/2.0/UDP h, SIP/2.0/UDP g", false},
        {Rule::Via, "SIP / 2.0 / UDP h", false},
        {Rule::Via, "SIP/2.0/UDP h:", false},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(scanPlainValue(c.value, c.rule).has_value(), c.plain) << c.value;
        // Called for both kinds of row; for the declined ones it returns at once.
        expectScannerAgreesWithGrammar(c.value, c.rule);
    }
    // The test below relies on this: it uses Event as the rule for headers the scanner does not
    // cover.
    EXPECT_FALSE(scanPlainValue("1", Rule::Event).has_value()) << "other rules are the grammar's";
}

TEST(PlainValueScannerTest, AgreesWithTheGrammarOnEveryTestMessage) {
    for (const auto& [name, value] : testing::headerValuesOnDisk()) {
        // Compact names v, i and l are mapped like their long forms. All other headers become
        // Event, which the scanner declines, so the helper skips them without a comparison.
        const Rule rule = name == "via" || name == "v"              ? Rule::Via
                          : name == "call-id" || name == "i"        ? Rule::Call_ID
                          : name == "cseq"                          ? Rule::CSeq
                          : name == "content-length" || name == "l" ? Rule::Content_Length
                          : name == "max-forwards"                  ? Rule::Max_Forwards
                                                                    : Rule::Event;
        expectScannerAgreesWithGrammar(value, rule);
    }
}

}  // namespace
}  // namespace ortane
