/*
 * Pins the fixed vocabulary of the SIP layer: method names, reason phrases, failure causes,
 * configuration error texts and enum text forms. Most tests walk a local array of inputs with
 * expected results and stream the input into the failure message, so a failing row can be told
 * apart. Where the library exposes a whole table, a second pass goes over that table itself, which
 * also covers entries added later. The expected strings are compared exactly, so changing a phrase
 * or a member's spelling means changing it here too.
 */
#include "ortane/base/constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ortane/base/enums.h"
#include "ortane/base/exceptions.h"
#include "ortane/base/status_codes.h"

namespace ortane {
namespace {

// Case is ignored but the whole text has to match: "INVIT" and "INVITEX" both give nothing, so
// neither a shortened nor a lengthened name is accepted.
TEST(SipMethodHelperTest, FromStringMatchesNamesInAnyCase) {
    const struct {
        std::string_view text;
        std::optional<SipMethod> expected;
    } cases[] = {
        {"INVITE", SipMethod::INVITE},
        {"invite", SipMethod::INVITE},
        {"Subscribe", SipMethod::SUBSCRIBE},
        {"ack", SipMethod::ACK},
        {"FOO", std::nullopt},
        {"", std::nullopt},
        {"INVITEX", std::nullopt},
        {"INVIT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipMethodHelper::fromString(c.text), c.expected) << c.text;
    }
    // An absent text gives no method, just like the empty text in the table.
    EXPECT_EQ(SipMethodHelper::fromString(std::optional<std::string_view>{}), std::nullopt);
}

TEST(SipMethodHelperTest, EveryMemberRoundTripsThroughItsNameAndTextForm) {
    for (SipMethod method : kAllSipMethods) {
        const std::string_view name = SipMethodHelper::getName(method);
        EXPECT_EQ(SipMethodHelper::fromString(name), method) << name;
        EXPECT_EQ(toString(method), "SipMethod." + std::string(name));
    }
    // The round trip alone would still pass if two members had swapped names, so one name is also
    // checked against a literal.
    EXPECT_EQ(SipMethodHelper::getName(SipMethod::REGISTER), "REGISTER");
}

// 299 lies inside a valid class but has no phrase, while 99 and 700 lie just outside the range 100
// to 699. All three give nullopt instead of a general phrase.
TEST(ReasonPhraseTest, KnownCodesGiveTheirPhraseAndOthersNone) {
    const struct {
        int code;
        std::optional<std::string_view> phrase;
    } cases[] = {
        {100, "Trying"},
        {200, "OK"},
        {481, "Call/Transaction Does Not Exist"},
        {500, "Server Internal Error"},
        {504, "Server Time-out"},
        {606, "Not Acceptable"},
        {299, std::nullopt},
        {99, std::nullopt},
        {700, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reasonPhrase(c.code), c.phrase) << c.code;
    }
}

TEST(ReasonPhraseTest, TableIsStrictlyAscendingSoLookupsFindEveryEntry) {
    // adjacent_find returns the first neighbouring pair that satisfies the predicate, so end()
    // means that no code is equal to or below the one before it. Using >= makes a duplicate code
    // fail as well as a misplaced one.
    EXPECT_TRUE(std::ranges::adjacent_find(REASON_PHRASE, [](const auto& a, const auto& b) {
                    return a.statusCode >= b.statusCode;
                }) == REASON_PHRASE.end());
    for (const auto& entry : REASON_PHRASE) {
        EXPECT_EQ(reasonPhrase(entry.statusCode), entry.phrase);
    }
}

// A code may share its cause with others, as 486 and 600 do. Even 200, a success code, gets the
// general "SIP Failure Code", so the function does not tell the caller whether a call failed.
TEST(SipErrorCauseTest, CodesMapToTheirCauseAndNoCodeHasTwo) {
    const struct {
        int code;
        std::string_view cause;
    } cases[] = {
        {486, "Busy"},
        {600, "Busy"},
        {408, "Unavailable"},
        {407, "Authentication Error"},
        {302, "Redirected"},
        {606, "Incompatible SDP"},
        {500, "SIP Failure Code"},
        {200, "SIP Failure Code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sipErrorCause(c.code), c.cause) << c.code;
    }
    std::set<int> seen;
    for (const auto& entry : SIP_ERROR_CAUSES) {
        for (int code : entry.statusCodes) {
            // insert().second is false when the code is already in the set, so a code listed under
            // two causes, or twice under one, fails here.
            EXPECT_TRUE(seen.insert(code).second) << code;
        }
    }
}

// With a name alone the error reports a missing parameter; with a value it reports an invalid one.
// Strings appear quoted and escaped as JSON, so a line feed shows as \n and the message stays on
// one line, while numbers and booleans appear bare.
TEST(ErrorClassesTest, ConfigurationErrorMessages) {
    const struct {
        ConfigurationError error;
        std::string_view message;
    } cases[] = {
        {ConfigurationError("uri"), "Missing parameter: uri"},
        {ConfigurationError("uri", "sip:a\"b"),
         "Invalid value \"sip:a\\\"b\" for parameter \"uri\""},
        {ConfigurationError("register_expires", 30),
         "Invalid value 30 for parameter \"register_expires\""},
        {ConfigurationError("ratio", 1.5), "Invalid value 1.5 for parameter \"ratio\""},
        {ConfigurationError("register", false), "Invalid value false for parameter \"register\""},
        {ConfigurationError("name", std::string("a\nb")),
         "Invalid value \"a\\nb\" for parameter \"name\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_STREQ(c.error.what(), std::string(c.message).c_str());
    }
}

TEST(EnumsTest, TextFormsNameTheEnumerationAndMember) {
    EXPECT_EQ(toString(Direction::incoming), "Direction.incoming");
    EXPECT_EQ(toString(Originator::system), "Originator.system");
    EXPECT_EQ(toString(SdpType::answer), "SdpType.answer");
    EXPECT_EQ(toString(DtmfMode::RFC2833), "DtmfMode.RFC2833");
    EXPECT_EQ(toString(TransportStatus::disconnected), "TransportStatus.disconnected");
    EXPECT_EQ(toString(TransportType::WS), "TransportType.WS");
}

}  // namespace
}  // namespace ortane
