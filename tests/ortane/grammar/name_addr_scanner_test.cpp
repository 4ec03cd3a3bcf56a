/*
 * Holds the hand-written name-address scanner to the results of the full grammar for From, To,
 * Contact and Record-Route values. The scanner may decline a value, but whatever it reads must
 * equal what the grammar builds from the same text. One test lists forms it has to read, another
 * forms it has to decline, and a third runs the messages on disk through the same comparison. The
 * shared helper reports whether the scanner read the value, so each test can decide if declining
 * is acceptable.
 */
#include "ortane/grammar/name_addr_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/header_values_on_disk.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {
namespace {

// From and To share one field kind, and both are checked against the From rule.
Rule ruleOf(NameAddrField field) {
    switch (field) {
        case NameAddrField::from_to:
            return Rule::From;
        case NameAddrField::contact:
            return Rule::Contact;
        case NameAddrField::record_route:
            return Rule::Record_Route;
    }
    return Rule::From;
}

// Labels for failure messages only; they are not used to choose a rule.
const char* nameOf(NameAddrField field) {
    return field == NameAddrField::from_to   ? "From"
           : field == NameAddrField::contact ? "Contact"
                                             : "Record-Route";
}

// Whatever the scanner reads must be what the grammar builds from the same text: the same
// addresses, parameters and display names, and for lists the same element texts. Returns whether
// the scanner read the value.
bool expectScannerAgreesWithGrammar(std::string_view value, NameAddrField field) {
    // An empty result means the scanner left the value to the grammar. That is no failure here:
    // the caller gets false and judges it.
    const std::optional<std::vector<ScannedNameAddr>> scanned = scanPlainNameAddrs(value, field);
    if (!scanned) {
        return false;
    }
    SCOPED_TRACE(std::string(nameOf(field)) + ": " + std::string(value));
    GrammarResult grammar = Grammar::parse(value, ruleOf(field));
    EXPECT_TRUE(grammar.ok()) << "the scanner read a value the grammar refuses";
    // The ASSERT macros need a function that returns void, so this one uses EXPECT and returns by
    // hand. It returns true on failures as well, since the scanner did read the value.
    if (!grammar.ok()) {
        return true;
    }
    // The From rule gives a single name-address as its value. The two list rules give a record
    // instead, with one multi_header entry for each element.
    if (field == NameAddrField::from_to) {
        const NameAddrHeader* header = grammar.value().asNameAddr();
        EXPECT_NE(header, nullptr);
        EXPECT_EQ(scanned->size(), 1U);
        if (header != nullptr) {
            EXPECT_EQ(*scanned->front().header, *header) << header->toString();
        }
        return true;
    }
    std::shared_ptr<ParsedData> data = grammar.value().asParsedData();
    EXPECT_NE(data, nullptr);
    if (data == nullptr) {
        return true;
    }
    EXPECT_EQ(scanned->size(), data->multi_header.size());
    // Stops at the shorter list, so a difference in size, already reported above, does not lead to
    // reading past the end.
    for (std::size_t i = 0; i < std::min(scanned->size(), data->multi_header.size()); ++i) {
        const MultiHeaderEntry& expected = data->multi_header[i];
        const ScannedNameAddr& element = (*scanned)[i];
        // The scanner's offsets count from the start of the whole value, so both sides must cut
        // the same piece of text out of it.
        EXPECT_EQ(value.substr(element.raw_start, element.raw_length), expected.rawIn(value));
        EXPECT_NE(expected.parsed, nullptr);
        if (expected.parsed) {
            EXPECT_EQ(*element.header, *expected.parsed) << expected.parsed->toString();
        }
    }
    return true;
}

constexpr NameAddrField kFields[] = {NameAddrField::from_to, NameAddrField::contact,
                                     NameAddrField::record_route};

// Runs each value under all three field kinds. Agreement is checked wherever the scanner reads the
// value, but reading it is demanded only where the form is plain for that field.
TEST(NameAddrScannerTest, ReadsThePlainFormsAsTheGrammarDoes) {
    const std::vector<std::string> plain = {
        "<sip:201@kazoo.example.net>;tag=Hb3SDv8j1",
        "\"Anna Berg\" <sip:user_2k9x@kazoo.example.net>;tag=6o1m3b8dq2",
        "Anna   Berg <SIP:Alice@Example.COM:5061;Transport=WS;lr;ob>;X-Tag=One;tag",
        "\"\" <sips:+4930123456@10.20.0.9:11000;transport=udp;r2=on;lr=on;ftag=6o1m3b8dq2>",
        "Anna<sip:a;b?c/d&e=f+g$h,i@host-1.sub_2.example.>;Foo=Bar;foo=baz;TAG=x;tag=y",
        "<sip:203.0.113.10:7000;transport=ws;r2=on;lr=on;ftag=6o1m3b8dq2;nat=yes>",
        "<sip:k2rv6hq1@qv8r4lq2cd0s.invalid;transport=ws>;expires=600;reg-id=1;ob",
        "<sip:p1;lr>,<sip:p2;lr>,\"Edge Proxy\" <sip:edge.example.com:5060;lr>",
        "<sip:host:65535;name:with/odd$chars[x]=v&w+z>;a=1.2.3.4;b='q'~",
        "<sip:a@1a.example>",
        "<sip:a@255.249.199.9>",
        "<sip:x@h>;expires=0;expires=7",
        "<sip:203.0.113.10;r2=on;lr=on>,   <sip:10.20.0.5:5060;lr;ftag=6o1m3b8dq2>",
        "<sip:k2@q.invalid;transport=ws>;+sip.ice;+sip.instance=\"<urn:uuid:6b2c-1f4e>\";x=\"\""};
    for (const std::string& value : plain) {
        for (const NameAddrField field : kFields) {
            SCOPED_TRACE(value);
            // Looks for ">," because a comma alone proves nothing: the fifth value has one in its
            // user part and is still a single address.
            const bool list = value.find(">,") != std::string::npos;
            SCOPED_TRACE(value);
            const bool contactOnly = value.find("expires") != std::string::npos;
            const bool taken = expectScannerAgreesWithGrammar(value, field);
            if ((!list || field != NameAddrField::from_to) &&
                (!contactOnly || field == NameAddrField::contact)) {
                EXPECT_TRUE(taken) << nameOf(field) << " " << value;
            }
        }
    }
}

// Each of these reads differently, or not at all, under the grammar's own rules: the scanner
// leaves them to it.
TEST(NameAddrScannerTest, LeavesEveryOtherFormToTheGrammar) {
    const std::vector<std::string> others = {
        // not the plain form
        "sip:bare@host;tag=1", "<tel:+4930123>", "*", "", "<sip:a@h", "<sip:a@h>garbage",
        // white space where the grammar's separators take it in ways of their own
        "<sip:a@h> ;tag=1", "<sip:a@h> ,<sip:b@h>", "<sip:a@h>;tag= x",
        // escapes, passwords, IPv6 and URI headers
        "\"A \\\"B\\\"\" <sip:a@h>", "\"Unterminated <sip:a@h>", "<sip:%61lice@h>",
        "<sip:alice:secret@h>", "<sip:a@[2001:db8::1]>", "<sip:a@h?Subject=x>",
        "<sip:a@h>;x=\"a\\\"b\"", "<sip:a@h>;x=\"open", "<sip:a@h>;tag=\"t\"", "<sip:a@h>;tag=",
        // "tcp" then "x", and "lr" then "x", which the grammar refuses
        "<sip:a@h;transport=tcpx>", "<sip:a@h;lrx>",
        // URI parameters of a form of their own
        "<sip:a@h;ttl=5>", "<sip:a@h;maddr=10.0.0.1>", "<sip:a@h;user=phone>",
        "<sip:a@h;method=INVITE>",
        // ports and hosts the grammar's rules refuse
        "<sip:a@h:>", "<sip:a@h:123456>", "<sip:a@1.2.3.256>", "<sip:a@abc.123>"};
    for (const std::string& value : others) {
        EXPECT_FALSE(scanPlainNameAddrs(value, NameAddrField::from_to).has_value()) << value;
    }
    // These forms depend on the field, so they stand outside the table: q and a malformed expires
    // are tried as Contact, and a list of two addresses as From or To.
    EXPECT_FALSE(scanPlainNameAddrs("<sip:a@h>;q=0.5", NameAddrField::contact).has_value());
    EXPECT_FALSE(scanPlainNameAddrs("<sip:a@h>;expires=60x", NameAddrField::contact).has_value());
    EXPECT_FALSE(scanPlainNameAddrs("<sip:a@h>,<sip:b@h>", NameAddrField::from_to).has_value());
}

// The name-address values of the test messages on disk.
std::vector<std::pair<NameAddrField, std::string>> nameAddrValuesOnDisk() {
    std::vector<std::pair<NameAddrField, std::string>> values;
    // Inside ortane, testing means ortane::testing and not the gtest namespace of that name.
    for (const auto& [name, value] : testing::headerValuesOnDisk()) {
        // The single letters f, t and m are SIP's compact forms of From, To and Contact.
        if (name == "from" || name == "f" || name == "to" || name == "t") {
            values.emplace_back(NameAddrField::from_to, value);
        } else if (name == "contact" || name == "m") {
            values.emplace_back(NameAddrField::contact, value);
        } else if (name == "record-route") {
            values.emplace_back(NameAddrField::record_route, value);
        }
    }
    return values;
}

TEST(NameAddrScannerTest, AgreesWithTheGrammarOnEveryTestMessage) {
    int taken = 0;
    const auto values = nameAddrValuesOnDisk();
    for (const auto& [field, value] : values) {
        taken += expectScannerAgreesWithGrammar(value, field) ? 1 : 0;
    }
    // Guards against an empty success: if the scanner declined every value, the loop would have
    // compared nothing and still passed.
    EXPECT_GT(taken, 0) << "of " << values.size() << " values";
}

}  // namespace
}  // namespace ortane
