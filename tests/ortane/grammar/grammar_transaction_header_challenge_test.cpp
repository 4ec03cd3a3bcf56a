/*
 * Parses authentication challenges with the WWW_Authenticate and Proxy_Authenticate rules and
 * checks which fields of the record they fill. One table of header texts drives both the field
 * test and the comparison of parsing with and without the memo. Digest values with a field of
 * their own are read from the rare() part of the record, and other parameters are expected in
 * auth_params. Two further tests check that unescaped values can be escaped back to what was sent,
 * and that sub-rules started alone return their own values.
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
using Qop = std::vector<std::string>;

// A row names just the fields it expects to be filled; the defaults demand that the others stay
// null or empty. The rows are filled by position, so a new member belongs at the end. There is no
// expected end of match: a row may match and still leave text unread, as when the missing comma
// after realm="pbx1" keeps nonce null.
struct ChallengeCase {
    const char* text;
    bool matches;
    std::optional<std::string> realm = none;
    std::optional<std::string> nonce = none;
    std::optional<std::string> algorithm = none;
    // Expected in lower case and in the order sent, with unknown tokens among them.
    Qop qop = {};
    std::optional<std::string> opaque = none;
    // Three states: null when the parameter is absent, true for "TRUE", and false for "false" as
    // well as for another word such as "no".
    std::optional<bool> stale = none;
    // Values come without their quotes. Names keep their case and differ by it, and a repeated
    // name takes the last value at its first place: foo="bar", Foo=1, foo=baz gives foo=baz, then
    // Foo=1. A realm lands here when the scheme is Basic or when its value is not quoted.
    Params auth_params = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would show the raw bytes of the struct.
void PrintTo(const ChallengeCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

const ChallengeCase kChallengeCases[] = {
    {R"(Digest realm="pbx1", nonce="abc123", qop="auth,auth-int", algorithm=MD5)",
     true,
     "pbx1",
     "abc123",
     "MD5",
     {"auth", "auth-int"}},
    {R"(Digest realm="pbx1",nonce="n",algorithm=md5)", true, "pbx1", "n", "MD5"},
    {R"(Digest algorithm="MD5", realm="pbx1")", true, "pbx1", none, "MD5"},
    {R"(Digest algorithm=MD5-sess)", true, none, none, "MD5-SESS"},
    {R"(Digest algorithm=md5-SESS)", true, none, none, "MD5-SESS"},
    {R"(Digest algorithm=SHA-256)", true, none, none, "SHA-256"},
    // a value that begins with a keyword gives the keyword; the rest is left unread
    {R"(Digest algorithm=md5x, realm="pbx1")", true, none, none, "MD5"},
    {R"(Digest stale=TRUE)", true, none, none, none, {}, none, true},
    {R"(Digest stale=false)", true, none, none, none, {}, none, false},
    {R"(Digest stale=no)", true, none, none, none, {}, none, false},
    {R"(Digest qop="AUTH-INT,Auth,token-x")",
     true,
     none,
     none,
     none,
     {"auth-int", "auth", "token-x"}},
    // the quoted qop list takes no blank after its comma
    {R"(Digest qop="auth, auth-int")",
     true,
     none,
     none,
     none,
     {"auth"},
     none,
     none,
     {{"qop", "auth, auth-int"}}},
    {R"(digest REALM="pbx1", Nonce="n")", true, "pbx1", "n"},
    {R"(Basic realm="pbx1")", true, none, none, none, {}, none, none, {{"realm", "pbx1"}}},
    {R"(Digest realm="pbx1" nonce="abc")", true, "pbx1"},
    {R"(Digest realm="a \"quoted\" realm")", true, "a \"quoted\" realm"},
    {R"(Digest realm=  " pbx 1 "  , nonce="n")", true, " pbx 1 ", "n"},
    {R"(Digest realm=pbx1, nonce=abc, opaque=o)",
     true,
     none,
     none,
     none,
     {},
     none,
     none,
     {{"realm", "pbx1"}, {"nonce", "abc"}, {"opaque", "o"}}},
    {R"(Digest realm="a", Digest realm="b")", true, "a"},
    {R"(Digest opaque="o\"1", domain="sip:pbx1 sip:pbx2", foo="bar", Foo=1, foo=baz)",
     true,
     none,
     none,
     none,
     {},
     "o\"1",
     none,
     {{"foo", "baz"}, {"Foo", "1"}}},
    {R"(Digest realmx="a", realm="b")", true, "b", none, none, {}, none, none, {{"realmx", "a"}}},
    {R"(Newscheme a=1, b="two")",
     true,
     none,
     none,
     none,
     {},
     none,
     none,
     {{"a", "1"}, {"b", "two"}}},
    {"Digest", false},
    {"Digest ", false},
    {"Basic", false},
    {R"(Digest ,realm="a")", false},
    {R"("Digest" realm="a")", false},
    {"", false},
};

class ChallengeTest : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(ChallengeTest, FillsTheDigestFields) {
    const ChallengeCase& c = GetParam();
    // Both headers must give the same fields for the same text. A fresh parser for each rule keeps
    // the first record out of the second check.
    for (const char* rule : {"WWW_Authenticate", "Proxy_Authenticate"}) {
        SCOPED_TRACE(rule);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, rule);
        ASSERT_EQ(parser.success(), c.matches);
        if (!c.matches) {
            continue;
        }
        // Records compare by identity, so this demands that the value is the very record the
        // parser holds and not an equal copy.
        EXPECT_EQ(value.asParsedData(), parser.sharedData());
        const RareParsedFields& data = std::as_const(parser.data()).rare();
        EXPECT_EQ(data.realm, c.realm);
        EXPECT_EQ(data.nonce, c.nonce);
        EXPECT_EQ(data.algorithm, c.algorithm);
        EXPECT_EQ(data.qop, c.qop);
        EXPECT_EQ(data.opaque, c.opaque);
        EXPECT_EQ(data.stale, c.stale);
        EXPECT_EQ(paramsOf(data.auth_params), c.auth_params);
    }
}

// The runs are named by row index, so a row put in the middle of the table renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Challenges, ChallengeTest, ::testing::ValuesIn(kChallengeCases));

// The digest answer writes realm, nonce and opaque back in quotes: the stored text must be the
// exact unescaped value, so that escaping it again gives the quoted content the server sent.
std::string escapeForQuotes(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        // Only these two characters gain a backslash: a"b becomes a\"b. Content with a needless
        // escape, such as \a, would not come back the same, so the contents tested below have
        // none.
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

TEST(ChallengeTest, UnescapedValuesEscapeBackToWhatWasSent) {
    // Written as they stand between the quotes in the header, that is, already escaped.
    // R"(\\\"both\\)" must be stored as a backslash, a quote, the word and a backslash; the
    // trailing blank and the bytes above 127 must survive as well.
    const std::string quoted_contents[] = {
        "plain", R"(a\"b)", R"(back\\slash)", R"(\\\"both\\)", R"(sp ace\\ )", "caf\xC3\xA9",
    };
    for (const std::string& content : quoted_contents) {
        SCOPED_TRACE(content);
        // The same content goes into three fields and into x, which has no field, so the path
        // through auth_params is checked for unescaping too.
        std::string header = "Digest realm=\"" + content + "\", nonce=\"" + content +
                             "\", opaque=\"" + content + "\", x=\"" + content + "\"";
        GrammarResult result = Grammar::parse(header, "WWW_Authenticate");
        ASSERT_TRUE(result);
        const RareParsedFields& data = std::as_const(*result.value().asParsedData()).rare();
        // The optionals are dereferenced below, so the test has to stop here if one is null.
        ASSERT_TRUE(data.realm && data.nonce && data.opaque);
        EXPECT_EQ(escapeForQuotes(*data.realm), content);
        EXPECT_EQ(escapeForQuotes(*data.nonce), content);
        EXPECT_EQ(escapeForQuotes(*data.opaque), content);
        EXPECT_EQ(escapeForQuotes(paramText(*data.auth_params.find("x")).value()), content);
    }
}

TEST(ChallengeTest, SubRulesGiveTheirOwnValues) {
    struct SubRuleCase {
        const char* rule;
        const char* text;
        GrammarValue value;
    };
    // The value of a sub-rule can differ from what the record keeps: stale gives the text "True"
    // as written, while the record holds a bool. auth_param gives an empty value. qop_value gives
    // a list even for a single token.
    const SubRuleCase cases[] = {
        {"realm_value", R"("a\"b")", "a\"b"},
        {"opaque", R"(opaque = "x")", "x"},
        {"stale", "stale=True", "True"},
        {"algorithm", "algorithm=md5-sess", "MD5-SESS"},
        {"qop_value", "Auth-Int", GrammarList{"auth-int"}},
        {"auth_param", "x=1", GrammarValue{}},
    };
    for (const SubRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, c.rule);
        ASSERT_TRUE(parser.success());
        EXPECT_EQ(value, c.value);
    }
}

TEST(ChallengeTest, MemoOnAndOffGiveTheSameRecord) {
    // Rows that do not match are run as well; both parsers must then fail with the same cursor and
    // the same record.
    for (const ChallengeCase& c : kChallengeCases) {
        SCOPED_TRACE(c.text);
        testing::expectSameWithAndWithoutMemo(c.text, "WWW_Authenticate");
    }
}

}  // namespace
}  // namespace ortane
