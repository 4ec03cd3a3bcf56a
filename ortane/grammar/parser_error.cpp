/*
 * Checks a message's range once, when it is built, and prints messages one line each in the order
 * given, without their ranges.
 */
#include "ortane/grammar/parser_error.h"

#include "ortane/base/exceptions.h"

namespace ortane {

ParserErrorMessage::ParserErrorMessage(std::string message, int start, int end)
    : end_(end), message_(std::move(message)), start_(start) {
    // Testing end first means that a range from 0 to -1 is blamed on end, although start exceeds
    // it too.
    if (end < 0) {
        throw TypeError("Invalid argument: end");
    }
    if (start < 0 || start > end) {
        throw TypeError("Invalid argument: start");
    }
}

std::vector<std::string> ParserErrorFormatter::format(
    const std::vector<ParserErrorMessage>& messages) {
    std::vector<std::string> lines;
    lines.reserve(messages.size());
    for (const ParserErrorMessage& message : messages) {
        lines.push_back("Format exception: " + message.message());
    }
    return lines;
}

}  // namespace ortane
