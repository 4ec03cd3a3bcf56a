/*
 * Runs one parse and turns its outcome into a GrammarResult. Both parse overloads build a fresh
 * GrammarParser, so no state carries over between calls, and hand it with the parsed value to
 * resultOf. That function asks the parser whether it succeeded, then returns either the value or
 * the errors, which go to the logger first if the options name one.
 */
#include "ortane/grammar.h"

#include "ortane/grammar_parser.h"
#include "ortane/logger.h"
#include "ortane/parser_error.h"

namespace ortane {

namespace {

void logRejectedText(Logger& logger, std::string_view text, std::string_view rule_name,
                     const std::vector<GrammarParserError>& errors) {
    std::vector<ParserErrorMessage> messages;
    for (const GrammarParserError& error : errors) {
        messages.emplace_back(error.message, error.start, error.position);
    }
    logger.d("input => " + std::string(text) + ", rule => " + std::string(rule_name));
    for (const std::string& line : ParserErrorFormatter::format(messages)) {
        logger.d(line);
    }
}

// The parser comes by reference and the value as an argument, so the parse has finished before
// this body reads success() or errors().
GrammarResult resultOf(const GrammarParser& parser, GrammarValue&& value, std::string_view text,
                       std::string_view rule_name, const GrammarOptions& options) {
    if (parser.success()) {
        return GrammarResult(std::move(value).detached());
    }
    std::vector<GrammarParserError> errors = parser.errors();
    // Logging reads the errors, so it has to come before they are moved into the result.
    if (options.logger != nullptr) {
        logRejectedText(*options.logger, text, rule_name, errors);
    }
    return GrammarResult(std::move(errors));
}

}  // namespace

GrammarResult Grammar::parse(std::string_view text, std::string_view rule_name,
                             const GrammarOptions& options) {
    GrammarParser parser(GrammarParser::Options{.whole_input = options.whole_input});
    return resultOf(parser, parser.parse(text, rule_name), text, rule_name, options);
}

GrammarResult Grammar::parse(std::string_view text, Rule start_rule,
                             const GrammarOptions& options) {
    GrammarParser parser(GrammarParser::Options{.whole_input = options.whole_input});
    // The rule's name serves only the log line here; the parse itself starts from the Rule.
    return resultOf(parser, parser.parse(text, start_rule), text, ruleName(start_rule), options);
}

}  // namespace ortane
