/*
 * Runs one parse and reports it as a GrammarResult. Each parse overload creates its own
 * GrammarParser, builds the result's value straight from the parser's return, and then calls
 * finish to settle the outcome. Until finish has run, the result counts as failed, whatever value
 * it holds.
 */
#include "ortane/grammar/grammar.h"

#include "ortane/base/logger.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/parser_error.h"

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

}  // namespace

// Must run after the parse, since it reads success() and errors() from the parser. Only the
// success branch sets ok_; a failure leaves it false and fills in the errors.
void Grammar::finish(GrammarResult& result, const GrammarParser& parser, std::string_view text,
                     std::string_view rule_name, const GrammarOptions& options) {
    if (parser.success()) {
        result.ok_ = true;
        // Makes the value own its texts, so that the result can outlive the text the caller passed
        // in.
        result.value_.detach();
        return;
    }
    result.errors_ = parser.errors();
    if (options.logger != nullptr) {
        // The errors are already in the result, so the log reads them there without another copy.
        logRejectedText(*options.logger, text, rule_name, result.errors_);
    }
}

GrammarResult Grammar::parse(std::string_view text, std::string_view rule_name,
                             const GrammarOptions& options) {
    GrammarParser parser(GrammarParser::Options{.whole_input = options.whole_input});
    // The lambda lets the value be constructed in place inside the result, rather than built
    // outside and moved in.
    GrammarResult result(std::in_place, [&] { return parser.parse(text, rule_name); });
    finish(result, parser, text, rule_name, options);
    return result;
}

GrammarResult Grammar::parse(std::string_view text, Rule start_rule,
                             const GrammarOptions& options) {
    GrammarParser parser(GrammarParser::Options{.whole_input = options.whole_input});
    GrammarResult result(std::in_place, [&] { return parser.parse(text, start_rule); });
    // ruleName is needed only for the log line of a rejected text.
    finish(result, parser, text, ruleName(start_rule), options);
    return result;
}

}  // namespace ortane
