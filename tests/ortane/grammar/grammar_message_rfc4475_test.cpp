/*
 * Runs the torture messages of RFC 4475, stored as fixture files, through the grammar and compares
 * the outcome with tables. Each file is read whole and cut into its first line and its headers.
 * The first line goes to the Request_Response rule, and every header that holds a name address
 * goes to the start rule for its name, independently of how the first line fared. The tables
 * record only whether something was built. The last test then checks the text of the headers that
 * are hardest to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ortane/base/text.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane {
namespace {

namespace fs = std::filesystem;

// What the first line and each name-address header of a torture message give.
enum class Outcome { built, unbuilt, rejected };

// One fixture with what it must give. The strings in name_addresses are names of start rules, not
// header names as written, so a compact "m" header is listed as "Contact". A header that occurs
// twice is listed twice, as in escnull.sip.
struct TortureCase {
    const char* file;
    std::string first_line;  // "REQUEST <method>", "RESPONSE <code>" or "rejected"
    std::vector<std::pair<std::string, Outcome>> name_addresses;  // in message order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TortureCase. Without it a failing case would not be shown by its file name.
void PrintTo(const TortureCase& c, std::ostream* os) {
    *os << c.file;
}

std::string readFixture(const char* name) {
    fs::path path = fs::path(ORTANE_TEST_FIXTURES) / "rfc4475" / name;
    // Binary mode keeps each CRLF as it is in the file. A text mode that turned it into a lone LF
    // would leave splitMessage without any line end to find.
    std::ifstream in(path, std::ios::binary);
    // A fatal ASSERT cannot be used in a function that returns a value, so a file that does not
    // open is reported here and the test goes on with an empty text.
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives a view into the given text, so the result is good only as long as that text is. A text of
// nothing but white space gives an empty view. For " a b\r\n" the first kept index is 1 and the
// last is 3, so the length is 3 - 1 + 1 = 3 and "a b" remains.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\r\n";
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// Owns its strings, because callers pass splitMessage a temporary message that is gone once the
// call's statement ends.
struct Header {
    std::string name;  // lower-cased
    std::string value;
};

// The first line and the header lines up to the empty line; a folded line stays part of its
// header, with its CRLF, as the header rules take folded white space themselves.
std::pair<std::string, std::vector<Header>> splitMessage(std::string_view text) {
    std::size_t end = text.find("\r\n");
    std::string first(text.substr(0, end));
    std::vector<Header> headers;
    // For an empty text, end is npos and start wraps round to 1. That is not below the size 0, so
    // the loop is skipped and no headers come back.
    std::size_t start = end + 2;
    while (start < text.size()) {
        std::size_t line_end = text.find("\r\n", start);
        // A CRLF followed by a blank or tab is a fold, not the end of the header, so the search
        // goes on behind it. In "Subject: a\r\n b\r\nX: y" the CRLF at 10 is followed by a blank
        // at 12. The next one, at 14, ends the header, and the line after it starts at 16.
        while (line_end != std::string_view::npos && line_end + 2 < text.size() &&
               (text[line_end + 2] == ' ' || text[line_end + 2] == '\t')) {
            line_end = text.find("\r\n", line_end + 2);
        }
        std::string_view line = text.substr(start, line_end - start);
        // The empty line parts the headers from the body, which is not looked at.
        if (line.empty()) {
            break;
        }
        std::size_t colon = line.find(':');
        // SIP allows white space before the colon and ignores the case of header names, so the
        // name is trimmed and lower-cased here. Later comparisons can then be exact.
        headers.push_back({lowerCaseAscii(trimmed(line.substr(0, colon))),
                           std::string(trimmed(line.substr(colon + 1)))});
        start = line_end + 2;
    }
    return {first, headers};
}

// Puts the result into the same wording as TortureCase::first_line, so the test needs a single
// string comparison. A stored status code is what tells a response from a request. The "?" stands
// for a request without a stored method; no table entry has it, so such a request fails its case.
std::string firstLineOutcome(const std::string& line) {
    GrammarResult result = Grammar::parse(line, "Request_Response");
    if (!result) {
        return "rejected";
    }
    std::shared_ptr<ParsedData> data = result.value().asParsedData();
    if (data->status_code) {
        return "RESPONSE " + std::to_string(*data->status_code);
    }
    return "REQUEST " + data->method_str.value_or("?");
}

// The start rule of a name-address header by any of its names; none for other headers.
std::optional<std::string> nameAddressRule(const std::string& name) {
    // The keys are lower case to fit the names splitMessage gives. The one-letter keys are the
    // compact header forms of SIP, so "m" and "contact" both lead to the Contact rule.
    const std::pair<const char*, const char*> rules[] = {
        {"from", "From"},       {"f", "From"},
        {"to", "To"},           {"t", "To"},
        {"contact", "Contact"}, {"m", "Contact"},
        {"route", "Route"},     {"record-route", "Record_Route"},
    };
    for (const auto& [header, rule] : rules) {
        if (name == header) {
            return rule;
        }
    }
    return std::nullopt;
}

// Tells a value that does not match the rule from one that matches but gives no object, which the
// rule reports as the number -1. The match has to be tested first, as there is a value to compare
// only after one.
Outcome headerOutcome(const std::string& rule, const std::string& value) {
    GrammarResult result = Grammar::parse(value, rule);
    if (!result) {
        return Outcome::rejected;
    }
    return result.value() == GrammarValue(-1) ? Outcome::unbuilt : Outcome::built;
}

// Holds no state. It ties the test body to both tables below, so each of their entries runs as a
// test of its own.
class TortureMessageTest : public ::testing::TestWithParam<TortureCase> {};

TEST_P(TortureMessageTest, FirstLineAndAddressesGiveWhatTheMessageMeans) {
    const TortureCase& c = GetParam();
    auto [first_line, headers] = splitMessage(readFixture(c.file));
    // EXPECT lets the headers be checked even when the first line is wrong, so one run shows
    // everything that is off in a message.
    EXPECT_EQ(firstLineOutcome(first_line), c.first_line);
    std::vector<std::pair<std::string, Outcome>> outcomes;
    for (const Header& header : headers) {
        // Headers without a name-address rule are passed over, so the tables do not mention them.
        if (std::optional<std::string> rule = nameAddressRule(header.name)) {
            outcomes.emplace_back(*rule, headerOutcome(*rule, header.value));
        }
    }
    // Comparing the whole lists checks number, order and outcome of the headers at once. A header
    // that was lost in splitting shows up as a shorter list.
    EXPECT_EQ(outcomes, c.name_addresses);
}

// Short names for the tables. No entry expects Outcome::unbuilt, so a header that matches without
// giving an object fails its case.
constexpr Outcome built = Outcome::built;
constexpr Outcome rejected = Outcome::rejected;

// Every message here must give a request or response line and build each listed header. The
// headers stand in the order of the message, which is why To comes first in some entries and From
// in others.
INSTANTIATE_TEST_SUITE_P(
    ValidMessages, TortureMessageTest,
    ::testing::Values(
        TortureCase{"wsinv.sip",
                    "REQUEST INVITE",
                    {{"To", built}, {"From", built}, {"Route", built}, {"Contact", built}}},
        TortureCase{"intmeth.sip",
                    "REQUEST !interesting-Method0123456789_*+`.%indeed'~",
                    {{"To", built}, {"From", built}}},
        TortureCase{
            "esc01.sip", "REQUEST INVITE", {{"To", built}, {"From", built}, {"Contact", built}}},
        TortureCase{"escnull.sip",
                    "REQUEST REGISTER",
                    {{"To", built}, {"From", built}, {"Contact", built}, {"Contact", built}}},
        TortureCase{"lwsdisp.sip", "REQUEST OPTIONS", {{"To", built}, {"From", built}}},
        TortureCase{"semiuri.sip", "REQUEST OPTIONS", {{"To", built}, {"From", built}}},
        TortureCase{"noreason.sip", "RESPONSE 100", {{"From", built}, {"To", built}}},
        TortureCase{
            "unreason.sip", "RESPONSE 200", {{"From", built}, {"To", built}, {"Contact", built}}},
        TortureCase{"unksm.sip", "REQUEST OPTIONS", {{"To", built}, {"From", built}}},
        // addresses of unknown schemes are kept, so the request can be answered
        TortureCase{
            "unksm2.sip", "REQUEST REGISTER", {{"To", built}, {"From", built}, {"Contact", built}}},
        TortureCase{"novelsc.sip", "REQUEST OPTIONS", {{"To", built}, {"From", built}}},
        TortureCase{"cparam01.sip",
                    "REQUEST REGISTER",
                    {{"From", built}, {"To", built}, {"Contact", built}}},
        TortureCase{"cparam02.sip",
                    "REQUEST REGISTER",
                    {{"From", built}, {"To", built}, {"Contact", built}}},
        TortureCase{"regescrt.sip",
                    "REQUEST REGISTER",
                    {{"To", built}, {"From", built}, {"Contact", built}}},
        TortureCase{"inv2543.sip", "REQUEST INVITE", {{"From", built}, {"To", built}}},
        // headers in a Request-URI are the request handler's to refuse, not the grammar's
        TortureCase{
            "escruri.sip", "REQUEST INVITE", {{"To", built}, {"From", built}, {"Contact", built}}},
        // trailing white space after the version is ignored; the version is not compared
        TortureCase{"trws.sip", "REQUEST OPTIONS", {{"To", built}, {"From", built}}},
        TortureCase{"badvers.sip", "REQUEST OPTIONS", {{"From", built}, {"To", built}}}));

// The first four messages have a first line the grammar rejects, yet their addresses are still
// built, since each header is parsed by itself. The other three have a good request line and at
// least one rejected address. In quotbal.sip only To is rejected, while From and Contact come
// through.
INSTANTIATE_TEST_SUITE_P(
    InvalidMessages, TortureMessageTest,
    ::testing::Values(
        TortureCase{"ltgtruri.sip", "rejected", {{"To", built}, {"From", built}}},
        TortureCase{"lwsruri.sip", "rejected", {{"To", built}, {"From", built}}},
        TortureCase{"lwsstart.sip", "rejected", {{"To", built}, {"From", built}}},
        TortureCase{"bigcode.sip", "rejected", {{"From", built}, {"To", built}}},
        TortureCase{"quotbal.sip",
                    "REQUEST INVITE",
                    {{"To", rejected}, {"From", built}, {"Contact", built}}},
        TortureCase{"baddn.sip", "REQUEST OPTIONS", {{"From", rejected}, {"To", rejected}}},
        TortureCase{"badaspec.sip", "REQUEST OPTIONS", {{"From", rejected}, {"To", built}}}));

// The parts of the messages that the tables above only count.
TEST(TortureMessageDetailsTest, ValuesOfTheTrickyHeaders) {
    // Finds a header by its lower-cased name as it stands in the message. As && stops at the first
    // false operand, nth is counted down only on headers of that name: 0 takes the first, 1 the
    // second. It is passed by value, so each call counts afresh.
    auto headerOf = [](const char* file, const std::string& name, int nth = 0) {
        // The loop's range binds to a member of the returned pair, which keeps the whole pair
        // alive until the loop ends.
        for (const Header& header : splitMessage(readFixture(file)).second) {
            if (header.name == name && nth-- == 0) {
                return header.value;
            }
        }
        // Written as std::string so that both returns give the lambda the same type. A plain ""
        // would not compile beside header.value.
        return std::string();
    };
    // Renders the header object as text, so one comparison covers display name, URI and
    // parameters. "(none)" stands both for a failed parse and for a value that is no name address.
    auto nameAddr = [](const std::string& rule, const std::string& value) {
        GrammarResult result = Grammar::parse(value, rule);
        const NameAddrHeader* header = result ? result.value().asNameAddr() : nullptr;
        return header ? header->toString() : "(none)";
    };
    // The Contact rule gives a record with a list of entries instead of a single name address, so
    // the first entry is taken from multi_header.
    auto firstEntry = [](const std::string& rule, const std::string& value) {
        GrammarResult result = Grammar::parse(value, rule);
        std::shared_ptr<ParsedData> data = result ? result.value().asParsedData() : nullptr;
        // The checks go from the outside in: a record, then an entry in it, then an object built
        // for that entry. Each is needed before the next can be read.
        if (!data || data->multi_header.empty() || !data->multi_header[0].parsed) {
            return std::string("(none)");
        }
        return data->multi_header[0].parsed->toString();
    };

    EXPECT_EQ(nameAddr("To", headerOf("wsinv.sip", "to")),
              "<sip:vivekg@chair-dnrc.example.com>;tag=1918181833n");
    // Without the C++ escapes, the quoted name ends in three backslashes and a quote before the
    // closing quote. That is an escaped backslash followed by an escaped quote, so the name itself
    // ends in a backslash and a quote.
    EXPECT_EQ(nameAddr("From", headerOf("wsinv.sip", "from")),
              "\"J Rosenberg \\\\\\\"\" <sip:jdrosen@example.com>;tag=98asjd8");
    // headerOf looks for the name used in the message, so the compact "m" has to be asked for,
    // while the rule is still Contact.
    EXPECT_EQ(firstEntry("Contact", headerOf("wsinv.sip", "m")),
              "\"Quoted string \\\"\\\"\" <sip:jdrosen@example.com>;newparam=newvalue;"
              "secondparam;q=0.33");
    EXPECT_EQ(nameAddr("From", headerOf("esc01.sip", "from")),
              "<sip:I%20have%20spaces@example.net>;tag=938");
    EXPECT_EQ(nameAddr("From", headerOf("lwsdisp.sip", "from")),
              "\"caller\" <sip:caller@example.com>;tag=323");
    // A scheme other than SIP still gives a header object, which prints the address in angle
    // brackets like any other.
    EXPECT_EQ(nameAddr("To", headerOf("unksm2.sip", "to")), "<isbn:2983792873>");
    EXPECT_EQ(nameAddr("From", headerOf("unksm2.sip", "from")),
              "<http://www.example.com>;tag=3234233");
    // bare, the parameter belongs to the header; in angle brackets, to the URI
    EXPECT_EQ(firstEntry("Contact", headerOf("cparam01.sip", "contact")),
              "<sip:+19725552222@gw1.example.net>;unknownparam");
    EXPECT_EQ(firstEntry("Contact", headerOf("cparam02.sip", "contact")),
              "<sip:+19725552222@gw1.example.net;unknownparam>");

    // A request with an unknown scheme matches, but no URI is built for it. The scheme is left in
    // the record with its capitals as written, so a caller can tell what was asked for.
    GrammarResult unknown_scheme =
        Grammar::parse(splitMessage(readFixture("unksm.sip")).first, "Request_Response");
    ASSERT_TRUE(unknown_scheme);
    EXPECT_FALSE(unknown_scheme.value().asParsedData()->uri);
    EXPECT_EQ(unknown_scheme.value().asParsedData()->scheme, "nobodyKnowsThisScheme");

    // The non-ASCII part is spelled out byte by byte, so the comparison does not depend on the
    // encoding of this source file.
    GrammarResult reason =
        Grammar::parse(splitMessage(readFixture("unreason.sip")).first, "Request_Response");
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason.value().asParsedData()->reason_phrase,
              "= 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2"
              "\xD1\x8F\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F"
              "\xD1\x82\xD1\x8C - \xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB5");
}

}  // namespace
}  // namespace ortane
