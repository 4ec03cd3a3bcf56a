/*
 * Parses the headers that carry addresses and compares the outcome in printed form, so display
 * name, URI and parameters show up in one string. Single headers yield a header object and lists
 * yield parsed data with one entry per element; both give -1 when the text fits the grammar but no
 * header can be built from it. The two table tests therefore tell three outcomes apart: no match,
 * a match with -1, and a match with content. Other tests read stored fields, consumed lengths and
 * parameter types straight from the parser.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

const std::nullopt_t none = std::nullopt;

// "Display" <uri>;params, as the header object prints it: one text shows all three parts.
std::string printed(const NameAddrHeader& header) {
    return header.toString();
}

// --- single name-address headers ------------------------------------------------------------

struct SingleCase {
    const char* rule;
    std::string text;
    // Tells the two uses of an empty header apart: with false nothing matched, with true the rule
    // matched and gave -1.
    bool matches;
    std::optional<std::string> header;  // the header object printed; none for the value -1
};

void PrintTo(const SingleCase& c, std::ostream* os) {
    *os << c.rule << " \"" << c.text << "\"";
}

class SingleAddressTest : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleAddressTest, GivesTheHeaderObject) {
    const SingleCase& c = GetParam();
    GrammarResult result = Grammar::parse(c.text, c.rule);
    ASSERT_EQ(result.ok(), c.matches);
    if (!c.matches) {
        return;
    }
    if (!c.header) {
        // The rule matched but no header could be built: "<sip:a@h/x>" passes as an absolute URI,
        // yet it is no valid SIP URI.
        EXPECT_EQ(result.value(), GrammarValue(-1));
        return;
    }
    const NameAddrHeader* header = result.value().asNameAddr();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(printed(*header), *c.header);
}

// In the bare form a semicolon ends the URI, so "sip:pbx1;tag=abc" prints with the tag outside the
// brackets; inside brackets, as in "<sip:pbx2;transport=ws>", the parameter stays with the URI. In
// "sip <sip:a@h>" the first word is a display name although it is also a scheme. The scheme and
// the tag's name come out in lower case, and spaces around ";" and "=" are dropped. A display name
// needs a bracketed URI, so "Bob sip:b@h" does not match.
INSTANTIATE_TEST_SUITE_P(
    FromAndTo, SingleAddressTest,
    ::testing::Values(
        SingleCase{"From", "Alice <sip:pbx1>;tag=abc", true, "\"Alice\" <sip:pbx1>;tag=abc"},
        SingleCase{"From", "sip:pbx1;tag=abc", true, "<sip:pbx1>;tag=abc"},
        SingleCase{"From", "SIP:pbx1;TAG=abc", true, "<sip:pbx1>;tag=abc"},
        SingleCase{"From", "<sip:pbx1>;tag=1 trailing words", true, "<sip:pbx1>;tag=1"},
        SingleCase{"From", "sip <sip:a@h>", true, "\"sip\" <sip:a@h>"},
        SingleCase{"From", "\"A \\\"B\\\"\" <sips:a@h;lr>;x=\"q v\";tag=t1", true,
                   "\"A \\\"B\\\"\" <sips:a@h;lr>;x=\"q v\";tag=t1"},
        // a tag the tag rule cannot read reaches the header through the other parameters
        SingleCase{"From", "<sip:a@h>;tag=\"t\"", true, "<sip:a@h>;tag=\"t\""},
        SingleCase{"To", "<sip:pbx2;transport=ws>", true, "<sip:pbx2;transport=ws>"},
        SingleCase{"To", "Bob <sip:b@h> ; tag = x", true, "\"Bob\" <sip:b@h>;tag=x"},
        SingleCase{"To", ";tag=x", false, none}, SingleCase{"To", "Bob sip:b@h", false, none}));

// Any absolute URI in From and To: the message stays answerable.
INSTANTIATE_TEST_SUITE_P(
    OtherSchemes, SingleAddressTest,
    ::testing::Values(SingleCase{"To", "<tel:+100>", true, "<tel:+100>"},
                      SingleCase{"To", "tel:+100", true, "<tel:+100>"},
                      // bare, the semicolon starts the header's parameters
                      SingleCase{"From", "tel:+100;tag=abc", true, "<tel:+100>;tag=abc"},
                      SingleCase{"From", "\"Desk\" <tel:+1-555;phone-context=pbx>;tag=9", true,
                                 "\"Desk\" <tel:+1-555;phone-context=pbx>;tag=9"},
                      SingleCase{"To", "URN:service:sos", true, "<urn:service:sos>"},
                      // a SIP scheme that is no valid SIP URI gives no header
                      SingleCase{"To", "<sip:a@h/x>", true, none},
                      SingleCase{"From", "<tel:>", false, none}));

// Refer_To takes a bare or bracketed SIP URI but not tel, unlike From and To. Name_Addr_Header has
// no bare form, so "sip:x@h" fails. The escape %40 in the URI is printed as it came, not decoded.
INSTANTIATE_TEST_SUITE_P(ReferToAndNameAddr, SingleAddressTest,
                         ::testing::Values(SingleCase{"Refer_To", "<sip:c@h?Replaces=abc%40h>;x",
                                                      true, "<sip:c@h?Replaces=abc%40h>;x"},
                                           SingleCase{"Refer_To", "sip:c@h;method=INVITE", true,
                                                      "<sip:c@h>;method=INVITE"},
                                           SingleCase{"Refer_To", "<tel:+1>", false, none},
                                           SingleCase{"Name_Addr_Header", "A B <sip:x@h>;p;q=1",
                                                      true, "\"A B\" <sip:x@h>;p;q=1"},
                                           SingleCase{"Name_Addr_Header", "<sip:x@h>;tag=1", true,
                                                      "<sip:x@h>;tag=1"},
                                           SingleCase{"Name_Addr_Header", "sip:x@h", false, none}));

TEST(FromRuleTest, StoresTheTagAndTheParts) {
    GrammarParser parser;
    parser.parse("Alice <sip:al@pbx1:5060>;tag=abc;x", "From");
    ASSERT_TRUE(parser.success());
    // The tag is read from a field of its own, other parameters such as x from params.
    EXPECT_EQ(parser.data().tag, "abc");
    EXPECT_EQ(parser.data().display_name, "Alice");
    ASSERT_TRUE(parser.data().uri);
    EXPECT_EQ(parser.data().uri->user(), "al");
    EXPECT_EQ(parser.data().uri->port(), 5060);
    EXPECT_TRUE(parser.data().params.contains("x"));
}

// --- lists of name-addresses ----------------------------------------------------------------

struct ListEntry {
    // The element's text as written; header is the same element printed from the built object, so
    // the pair shows what parsing normalized.
    std::string raw;
    std::string header;
};

struct ListCase {
    const char* rule;
    std::string text;
    bool matches;
    bool builds;  // false: the value -1
    std::vector<ListEntry> entries;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.rule << " \"" << c.text << "\"";
}

class AddressListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressListTest, GivesOneEntryPerElement) {
    const ListCase& c = GetParam();
    GrammarResult result = Grammar::parse(c.text, c.rule);
    ASSERT_EQ(result.ok(), c.matches);
    if (!c.matches) {
        return;
    }
    if (!c.builds) {
        EXPECT_EQ(result.value(), GrammarValue(-1));
        return;
    }
    std::shared_ptr<ParsedData> data = result.value().asParsedData();
    ASSERT_TRUE(data);
    // Has to be an ASSERT, because the loop below indexes both vectors with one counter.
    ASSERT_EQ(data->multi_header.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const MultiHeaderEntry& entry = data->multi_header[i];
        // rawIn must get the same text that was parsed, since an entry's place in it is a byte
        // position.
        EXPECT_EQ(entry.rawIn(c.text), c.entries[i].raw);
        ASSERT_TRUE(entry.parsed);
        EXPECT_EQ(printed(*entry.parsed), c.entries[i].header);
    }
    // Each built element clears what it was made from.
    EXPECT_FALSE(data->uri);
    EXPECT_FALSE(data->display_name);
    EXPECT_TRUE(data->params.empty());
}

// A lone "*" matches with no entries. Some q values are rewritten, 0 to 0.0 and 0.500 to 0.5,
// while q=1 stays 1; EXPIRES=0060 becomes expires=60. The raw text keeps the input's spelling. One
// element that cannot be built turns the entire list into -1: "<sip:a@h>, <sip:b@h/x>" gives no
// entry even for its valid first element. A comma with no element before it does not match at all.
INSTANTIATE_TEST_SUITE_P(
    Contacts, AddressListTest,
    ::testing::Values(
        ListCase{"Contact", "*", true, true, {}},
        ListCase{"Contact",
                 "<sip:pbx1>;q=0.7;expires=3600, <sip:pbx2>;q=1",
                 true,
                 true,
                 {{"<sip:pbx1>;q=0.7;expires=3600", "<sip:pbx1>;q=0.7;expires=3600"},
                  {"<sip:pbx2>;q=1", "<sip:pbx2>;q=1"}}},
        ListCase{"Contact",
                 "<sip:pbx1>;Q=0.5;EXPIRES=0060",
                 true,
                 true,
                 {{"<sip:pbx1>;Q=0.5;EXPIRES=0060", "<sip:pbx1>;q=0.5;expires=60"}}},
        ListCase{"Contact",
                 "<sip:a@h>;q=0,<sip:b@h>;q=0.500;q2=\"x y\"",
                 true,
                 true,
                 {{"<sip:a@h>;q=0", "<sip:a@h>;q=0.0"},
                  {"<sip:b@h>;q=0.500;q2=\"x y\"", "<sip:b@h>;q=0.5;q2=\"x y\""}}},
        // the raw text keeps the white space after ">" when no parameters follow
        ListCase{"Contact",
                 "\"Al\" <sip:al@h;transport=ws> , sip:b@h;expires=5",
                 true,
                 true,
                 {{"\"Al\" <sip:al@h;transport=ws> ", "\"Al\" <sip:al@h;transport=ws>"},
                  {"sip:b@h;expires=5", "<sip:b@h>;expires=5"}}},
        // a display name on one element does not carry over to the next
        ListCase{"Contact",
                 "Al <sip:a@h>;ob, <sip:b@h>",
                 true,
                 true,
                 {{"Al <sip:a@h>;ob", "\"Al\" <sip:a@h>;ob"}, {"<sip:b@h>", "<sip:b@h>"}}},
        ListCase{"Contact",
                 "tel:+1;q=0.1, <urn:uuid:1>",
                 true,
                 true,
                 {{"tel:+1;q=0.1", "<tel:+1>;q=0.1"}, {"<urn:uuid:1>", "<urn:uuid:1>"}}},
        // element texts are found by byte position, also after multi-byte characters
        ListCase{"Contact",
                 "\"Zo\u00eb\" <sip:z@h>;q=1,<sip:b@h>",
                 true,
                 true,
                 {{"\"Zo\u00eb\" <sip:z@h>;q=1", "\"Zo\u00eb\" <sip:z@h>;q=1"},
                  {"<sip:b@h>", "<sip:b@h>"}}},
        ListCase{"Contact", "<sip:a@h>, <sip:b@h/x>", true, false, {}},
        ListCase{"Contact", ", <sip:a@h>", false, false, {}}));

// Each element needs a bracketed SIP URI: the bare form and tel both fail here, although Contact
// accepts them. An lr inside the brackets belongs to the URI, and x=1 after them to the header.
INSTANTIATE_TEST_SUITE_P(
    RecordRoutes, AddressListTest,
    ::testing::Values(ListCase{"Record_Route",
                               "<sip:p1;lr>,<sip:p2;lr>",
                               true,
                               true,
                               {{"<sip:p1;lr>", "<sip:p1;lr>"}, {"<sip:p2;lr>", "<sip:p2;lr>"}}},
                      ListCase{"Record_Route",
                               "Proxy <sip:p1:5060;lr>;x=1",
                               true,
                               true,
                               {{"Proxy <sip:p1:5060;lr>;x=1", "\"Proxy\" <sip:p1:5060;lr>;x=1"}}},
                      ListCase{"Record_Route", "sip:p1;lr", false, false, {}},
                      ListCase{"Record_Route", "<tel:+1>", false, false, {}}));

TEST(ContactRulesTest, SubRulesStartedByName) {
    // qvalue reads numbers that start with 0 and takes up to three decimals, so "0.1234" ends at 5
    // with "0.123". It does not match "1", nor does c_p_q match "q=1", but contact_params still
    // consumes "q=1" whole. The first Route row ends at 8 + 2 + 8 + 3 = 21.
    const struct {
        const char* rule;
        const char* text;
        bool matches;
        // An empty value means that the value is not compared for this row; the match and the end
        // still are.
        GrammarValue value;
        int end;
    } cases[] = {
        {"qvalue", "0", true, "0.0", 1},
        {"qvalue", "0.", true, "0.0", 2},
        {"qvalue", "0.5", true, "0.5", 3},
        {"qvalue", "0.1234", true, "0.123", 5},
        {"qvalue", "1", false, {}, 0},
        {"c_p_q", "q = 0.25", true, {}, 8},
        {"c_p_q", "q=1", false, {}, 0},
        {"c_p_expires", "expires=0", true, {}, 9},
        {"c_p_expires", "expires=x", false, {}, 0},
        {"contact_params", "q=1", true, {}, 3},
        {"contact_params", ";", false, {}, 0},
        {"from_param", "tag=a", true, {}, 5},
        {"to_param", "ttl", true, {}, 3},
        {"Route", "<sip:p1>, <sip:p2>;lr", true, {}, 21},
        {"Route", "sip:p1", false, {}, 0},
        {"route_param", "<sip:p1>;lr", true, {}, 11},
        {"rec_route", "<sip:p1>;lr", true, {}, 11},
        {"contact_param", "<sip:p1>;q=0", true, {}, 12},
    };
    for (const auto& c : cases) {
        // Names the row in the report, since a failed ASSERT below ends the test at that row.
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, c.rule).detached();
        ASSERT_EQ(parser.success(), c.matches);
        if (c.matches) {
            EXPECT_EQ(parser.cursor(), c.end);
            if (!c.value.isNone()) {
                EXPECT_EQ(value, c.value);
            }
        }
    }
}

TEST(ContactRulesTest, ParametersKeepTheirKinds) {
    GrammarParser parser;
    parser.parse("q=0.70", "c_p_q");
    // Both parameters are looked up after this second parse, so the checks rely on q from the
    // first parse staying in the parser's data.
    parser.parse("expires=0060", "c_p_expires");
    // q is kept as text with its trailing zero dropped, and expires as a 64-bit integer, so its
    // leading zeros are gone.
    EXPECT_EQ(*parser.data().params.find("q"), ParamValue(std::string("0.7")));
    EXPECT_EQ(*parser.data().params.find("expires"), ParamValue(std::int64_t{60}));
}

}  // namespace
}  // namespace ortane
