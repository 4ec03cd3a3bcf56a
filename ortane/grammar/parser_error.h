#pragma once

#include <string>
#include <vector>

namespace ortane {

// One message for the error formatter: a text and the byte range it is about.
class ParserErrorMessage {
public:
    // Requires 0 <= start <= end; throws TypeError naming "end" or "start" otherwise.
    ParserErrorMessage(std::string message, int start, int end);

    const std::string& message() const { return message_; }
    int start() const { return start_; }
    int end() const { return end_; }

private:
    int end_;
    std::string message_;
    int start_;
};

class ParserErrorFormatter {
public:
    // One printable line per message: "Format exception: " and the message.
    static std::vector<std::string> format(const std::vector<ParserErrorMessage>& messages);
};

}  // namespace ortane
