#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ortane/message/incoming_message.h"

namespace ortane::tools {

class OfflineUaContext;

// What became of one raw message: the parsed message, or the reason it was refused.
struct MessageReport {
    std::shared_ptr<IncomingMessage> message;  // null when refused
    std::string reason;                        // why it was refused
};

// A trace saved with bare LF line ends gets CRLF ends in its header section; the body and a text
// that already has a CRLF stay as they are.
std::string withCrlfLineEnds(std::string_view raw);

MessageReport parseRawMessage(std::string_view raw, OfflineUaContext& ua);

// "FILE: ok REQUEST INVITE", "FILE: ok RESPONSE 200" or "FILE: rejected <reason>".
std::string summaryLine(std::string_view file, const MessageReport& report);

// One JSON object on one line: the outcome, the first line's parts and every header in order.
std::string jsonReport(std::string_view file, const MessageReport& report);

}  // namespace ortane::tools
