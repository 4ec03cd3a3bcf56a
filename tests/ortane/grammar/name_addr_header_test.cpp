/*
 * Checks how a NameAddrHeader is built, changed, printed and parsed. Printing is the common
 * yardstick: headers made from parts, edited through setParam and uri(), or read by parse are
 * compared by their toString() text. The constructor's refusal of a missing URI is tested apart,
 * through its exception.
 */
#include "ortane/grammar/name_addr_header.h"

#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"

namespace ortane {
namespace {

const URI kUri("sip", "alice", "pbx");

// An empty display name prints like none at all. Quotes and backslashes in a name are escaped, and
// CR and LF are dropped from names and parameter values, so the output stays on one line. A
// parameter without a value prints as its bare name.
TEST(NameAddrHeaderTest, Text) {
    const struct {
        std::optional<std::string> displayName;
        ParameterList parameters;
        std::string_view text;
    } cases[] = {
        {std::nullopt, {{"tag", "abc"}}, "<sip:alice@pbx>;tag=abc"},
        {"", {{"tag", "abc"}}, "<sip:alice@pbx>;tag=abc"},
        {"Alice", {}, "\"Alice\" <sip:alice@pbx>"},
        {"B\"C", {}, "\"B\\\"C\" <sip:alice@pbx>"},
        {"a\\b", {}, "\"a\\\\b\" <sip:alice@pbx>"},
        {"\xC3\x89mile",
         {{"expires", "600"}, {"ob", std::nullopt}},
         "\"\xC3\x89mile\" <sip:alice@pbx>;expires=600;ob"},
        {"Eve\r\nVia: x", {{"tag", "1\r\n2"}}, "\"EveVia: x\" <sip:alice@pbx>;tag=12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameAddrHeader(kUri, c.displayName, c.parameters).toString(), c.text);
    }
}

TEST(NameAddrHeaderTest, MissingUriIsAnAssertionError) {
    try {
        NameAddrHeader(std::optional<URI>{}, "x");
        // Reached only if the constructor does not throw.
        FAIL() << "no error";
    } catch (const AssertionError& error) {
        EXPECT_STREQ(error.what(), "missing or invalid \"uri\" = null parameter");
    }
}

// Parameter names ignore case and print in lower case, while values keep theirs: "TAG" is replaced
// through "Tag" and prints as "tag=Y" in its first position.
TEST(NameAddrHeaderTest, ParametersAndUriChangesShowInTheText) {
    NameAddrHeader header(kUri, "Alice", {{"TAG", "x"}});
    EXPECT_EQ(header.getParam("tag"), "x");
    header.setParam("Tag", "Y");
    header.setParam("lr", std::nullopt);
    // Without a name the call changes nothing; no "z" appears in the text below.
    header.setParam(std::nullopt, "z");
    EXPECT_TRUE(header.hasParam("LR"));
    // A parameter without a value reads as nullopt, just like an absent one, so hasParam is needed
    // to tell them apart.
    EXPECT_EQ(header.getParam("lr"), std::nullopt);
    header.uri().setParam("transport", "ws");
    EXPECT_EQ(header.toString(), "\"Alice\" <sip:alice@pbx;transport=ws>;tag=Y;lr");
    // The header holds its own copy of the URI, so adding transport above must not reach kUri.
    EXPECT_EQ(kUri.toString(), "sip:alice@pbx");
}

// The text must be one complete address in angle brackets with a sip or sips URI; surrounding
// white space is allowed, other trailing text is not. Printing normalises what was read: the host
// is in lower case, an unquoted display name gains quotes, and spaces around ";" and "=" go.
TEST(NameAddrHeaderTest, ParseReadsOneWholeNameAddress) {
    const struct {
        std::string_view text;
        std::optional<std::string> printed;  // none: not a name-address
    } cases[] = {
        {"\"Alice\" <sip:alice@PBX:5060;transport=ws>;tag=abc;lr",
         "\"Alice\" <sip:alice@pbx:5060;transport=ws>;tag=abc;lr"},
        {"  Bob Smith\t<sip:bob@pbx> ; expires = 60 \r\n",
         "\"Bob Smith\" <sip:bob@pbx>;expires=60"},
        {"<sips:pbx>", "<sips:pbx>"},
        {"<sip:a@pbx>;p=\"quoted value\"", "<sip:a@pbx>;p=\"quoted value\""},
        {"sip:alice@pbx", std::nullopt},
        {"<tel:+100>", std::nullopt},
        {"<sip:alice@pbx> trailing", std::nullopt},
        {"<sip:alice@pbx", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<NameAddrHeader> header = NameAddrHeader::parse(c.text);
        ASSERT_EQ(header.has_value(), c.printed.has_value()) << c.text;
        if (header) {
            EXPECT_EQ(header->toString(), *c.printed) << c.text;
        }
    }
}

}  // namespace
}  // namespace ortane
