/*
 * Exercises the one-call entry point Grammar::parse and the small types around it: parser errors,
 * their formatter and the parsed data's method lookup. The fixture routes log events into a
 * vector, so a test can compare what the caller gets back with what was logged. A match is
 * expected to be silent, a rejected text to give a failed result plus two debug events, and an
 * unknown rule name to throw with nothing logged. The tests outside the fixture build their
 * objects directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/parser_error.h"

namespace ortane {
namespace {

// Copies each event into a vector it holds by reference, so that vector has to outlive the sink.
class CapturingSink : public LogSink {
public:
    explicit CapturingSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    std::vector<LogEvent>& events_;
};

class GrammarFacadeTest : public ::testing::Test {
protected:
    // Declared before the logger because members are built in order and destroyed in reverse: the
    // sink's reference then stays valid for the logger's whole life.
    std::vector<LogEvent> events;
    Logger logger{std::make_unique<CapturingSink>(events)};
};

TEST_F(GrammarFacadeTest, ValueOutlivesTheInput) {
    GrammarResult result = [] {
        // The text dies when the lambda returns, so a result that still pointed into it would
        // dangle; the value checked below must hold a std::string of its own.
        std::string text = "INVITE sip:bob@pbx SIP/2.0";
        return Grammar::parse(text, "token");
    }();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().asText(), "INVITE");
    EXPECT_TRUE(std::holds_alternative<std::string>(result.value().v));
}

TEST_F(GrammarFacadeTest, PrefixMatchSucceedsSilently) {
    GrammarResult result = Grammar::parse("sip:bob@pbx SIP/2.0", "SIP_URI", &logger);
    ASSERT_TRUE(result);
    ASSERT_NE(result.value().asUri(), nullptr);
    EXPECT_EQ(result.value().asUri()->host(), "pbx");
    EXPECT_TRUE(result.errors().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(GrammarFacadeTest, RejectedTextIsLoggedAtDebugLevelAndReturnedAsFailure) {
    GrammarResult result = Grammar::parse("x5", "DIGIT", &logger);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.value().isNone());
    ASSERT_EQ(result.errors().size(), 1u);
    EXPECT_EQ(result.errors()[0], (GrammarParserError{"Expected DIGIT but found 'x'", 0, 0,
                                                      GrammarParserError::kExpected}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, LogLevel::debug);
    EXPECT_EQ(events[0].message, "input => x5, rule => DIGIT");
    EXPECT_EQ(events[1].level, LogLevel::debug);
    EXPECT_EQ(events[1].message, "Format exception: Expected DIGIT but found 'x'");
}

TEST_F(GrammarFacadeTest, WholeInputIsAnOption) {
    // With whole_input set, the text left after the URI makes the first parse fail, though the
    // same input passes as a prefix match above.
    GrammarOptions strict{.logger = &logger, .whole_input = true};
    EXPECT_FALSE(Grammar::parse("sip:bob@pbx SIP/2.0", "SIP_URI", strict).ok());
    EXPECT_TRUE(Grammar::parse("sip:bob@pbx", "SIP_URI", strict).ok());
}

TEST_F(GrammarFacadeTest, UnknownRuleNameThrowsAndLogsNothing) {
    EXPECT_THROW(Grammar::parse("x", "Foo", &logger), TypeError);
    EXPECT_TRUE(events.empty());
}

TEST(ParserErrorTest, ErrorsAreEqualWhenAllFourFieldsAre) {
    GrammarParserError error{"Expected DIGIT but found 'x'", 3, 3, GrammarParserError::kExpected};
    GrammarParserError same = error;
    EXPECT_EQ(error, same);
    EXPECT_EQ(std::hash<GrammarParserError>{}(error), 0u);
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // four closures have different types and the braced list could not be deduced.
    for (auto change : {+[](GrammarParserError& e) { e.message += "!"; },
                        +[](GrammarParserError& e) { e.position = 4; },
                        +[](GrammarParserError& e) { e.start = 2; },
                        +[](GrammarParserError& e) { e.type = GrammarParserError::kUnexpected; }}) {
        GrammarParserError other = error;
        change(other);
        EXPECT_NE(error, other);
        EXPECT_EQ(std::hash<GrammarParserError>{}(other), 0u);
    }
}

TEST(ParserErrorTest, MessageRangeMustBeOrdered) {
    auto reason = [](int start, int end) -> std::string {
        try {
            ParserErrorMessage("m", start, end);
        } catch (const TypeError& error) {
            return error.what();
        }
        return "accepted";
    };
    EXPECT_EQ(reason(3, 2), "Invalid argument: start");
    EXPECT_EQ(reason(-1, 2), "Invalid argument: start");
    // Here 0 is also greater than -1, so getting "end" shows that the sign of end is tested before
    // the order of the two.
    EXPECT_EQ(reason(0, -1), "Invalid argument: end");
    EXPECT_EQ(reason(2, 2), "accepted");
}

TEST(ParserErrorTest, FormatterGivesOneLinePerMessage) {
    EXPECT_EQ(ParserErrorFormatter::format(
                  {ParserErrorMessage("a", 0, 1), ParserErrorMessage("b", 1, 1)}),
              (std::vector<std::string>{"Format exception: a", "Format exception: b"}));
}

TEST(ParsedDataTest, MethodMapsTheMethodText) {
    ParsedData data;
    EXPECT_EQ(data.method(), std::nullopt);
    data.method_str = "INVITE";
    EXPECT_EQ(data.method(), SipMethod::INVITE);
    data.method_str = "FOO";
    EXPECT_EQ(data.method(), std::nullopt);
    EXPECT_THROW(static_cast<void>(data.rare().call_id.value()), std::bad_optional_access);
}

}  // namespace
}  // namespace ortane
