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

}  // namespace

GrammarResult Grammar::parse(std::string_view text, std::string_view rule_name,
                             const GrammarOptions& options) {
    GrammarParser parser(GrammarParser::Options{.whole_input = options.whole_input});
    GrammarValue value = parser.parse(text, rule_name);
    if (parser.success()) {
        return GrammarResult(value.detached());
    }
    std::vector<GrammarParserError> errors = parser.errors();
    if (options.logger != nullptr) {
        logRejectedText(*options.logger, text, rule_name, errors);
    }
    return GrammarResult(std::move(errors));
}

}  // namespace ortane
