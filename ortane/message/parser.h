#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/rule_id.h"
#include "ortane/message/incoming_message.h"

namespace ortane {

class Logger;
class UaContext;

// The received text as a request or a response, or null when it is no well-formed SIP message
// (the reason is logged at error level; nothing is thrown).
std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UaContext& ua);

inline constexpr std::ptrdiff_t kHeaderSectionEnd = -2;
inline constexpr std::ptrdiff_t kHeaderSectionMalformed = -1;

// Where the header starting at `start` ends (the CR of the CRLF that ends its last line, folded
// lines included); kHeaderSectionEnd at the empty line, kHeaderSectionMalformed when the header
// section is not terminated.
std::ptrdiff_t getHeader(std::string_view data, std::size_t start);

struct HeaderLineResult {
    enum class Status { stored, malformed, unparsable };
    Status status = Status::stored;
    std::string error;  // for unparsable: "error parsing header \"<name>\""
};

// Stores the header line between `start` and `end` in `message`, parsing at once the headers that
// routing and dialog matching need.
HeaderLineResult parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                             std::size_t end);

// The rule's value for `text`; a failed result when the grammar rejects the text or does not know
// the rule (the grammar's explanation goes to the debug log). Never throws for network text.
GrammarResult parseWithRule(std::string_view text, std::string_view rule_name, Logger& logger);
GrammarResult parseWithRule(std::string_view text, Rule rule, Logger& logger);

// The value a building rule gives when it matched but could not build its SIP value.
inline bool isUnbuilt(const GrammarValue& value) {
    return value.asInteger() == -1;
}

}  // namespace ortane
