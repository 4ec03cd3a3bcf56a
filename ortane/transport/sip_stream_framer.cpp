/*
 * Cuts a byte stream into whole SIP messages, however the bytes were split on arrival. push() adds
 * to the buffer and takes messages off its front until none is complete; the rest waits for more
 * bytes. A bad length or an exceeded limit sets error_, and from then on input is ignored, since
 * the start of the next message can no longer be told.
 */
#include "ortane/transport/sip_stream_framer.h"

#include <algorithm>
#include <cstdint>

#include "ortane/base/message_text.h"
#include "ortane/base/text.h"

namespace ortane {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kEndOfHeaders = "\r\n\r\n";

// The Content-Length of a header section, 0 when it has none; none when its value is no number.
// The first one counts; a second one is left to the message checks.
std::optional<std::size_t> contentLength(std::string_view headers) {
    // Begins at the first line break, so the request or status line is not searched for a header
    // name.
    std::size_t start = headers.find(kCrlf);
    while (start != std::string_view::npos) {
        start += kCrlf.size();
        // The section is passed without its closing blank line, so the last header has no line
        // break and ends at the end of the text.
        const std::size_t end = std::min(headers.find(kCrlf, start), headers.size());
        const std::string_view line = headers.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = trimWhiteSpace(line.substr(0, colon));
            // "l" is the compact form of Content-Length in SIP.
            if (equalsLowerCased("content-length", name) || equalsLowerCased("l", name)) {
                const std::string_view value = trimWhiteSpace(line.substr(colon + 1));
                // Nine digits give at most 999999999, which fits even a 32-bit unsigned long, so
                // std::stoul cannot throw.
                if (value.empty() || value.size() > 9 ||
                    !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
                    return std::nullopt;
                }
                return static_cast<std::size_t>(std::stoul(std::string(value)));
            }
        }
        start = end < headers.size() ? end : std::string_view::npos;
    }
    return 0;
}

}  // namespace

std::vector<std::string> SipStreamFramer::push(std::string_view bytes) {
    std::vector<std::string> messages;
    if (error_) {
        return messages;
    }
    buffer_.append(bytes);
    // Messages completed before an error in the same call are still returned.
    while (std::optional<std::string> message = takeMessage()) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

std::optional<std::string> SipStreamFramer::takeMessage() {
    std::size_t skipped = 0;
    // Drops line breaks ahead of a message, which SIP allows between messages on a stream.
    while (buffer_.compare(skipped, kCrlf.size(), kCrlf) == 0) {
        skipped += kCrlf.size();
    }
    buffer_.erase(0, skipped);
    // A lone "\r" may be the first half of a line break whose "\n" has not arrived yet.
    if (buffer_.empty() || buffer_ == "\r") {
        return std::nullopt;
    }
    const std::size_t end = buffer_.find(kEndOfHeaders);
    if (end == std::string::npos) {
        // Without this check, a peer that never ends its headers would make the buffer grow
        // without limit.
        if (buffer_.size() > kMaxHeaderSection) {
            error_ =
                "SIP header section longer than " + std::to_string(kMaxHeaderSection) + " bytes";
        }
        return std::nullopt;
    }
    if (end > kMaxHeaderSection) {
        error_ = "SIP header section longer than " + std::to_string(kMaxHeaderSection) + " bytes";
        return std::nullopt;
    }
    const std::optional<std::size_t> length =
        contentLength(std::string_view(buffer_).substr(0, end));
    if (!length) {
        error_ = "invalid Content-Length in the SIP stream";
        return std::nullopt;
    }
    if (*length > kMaxBody) {
        error_ = "SIP body longer than " + std::to_string(kMaxBody) + " bytes";
        return std::nullopt;
    }
    // With headers ending at 200 and a length of 50, the message takes 200 + 4 + 50 = 254 bytes; a
    // buffer of 300 keeps the last 46 for the next message.
    const std::size_t size = end + kEndOfHeaders.size() + *length;
    if (buffer_.size() < size) {
        return std::nullopt;
    }
    std::string message = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return message;
}

}  // namespace ortane
