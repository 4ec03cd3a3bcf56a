#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortane {

// Cuts a byte stream into SIP messages (RFC 3261 18.3): a message is its header section up to the
// empty line and then as many body bytes as its Content-Length names, none without one. Line ends
// before a message are keep-alives and are skipped. Bytes stay as they arrive.
class SipStreamFramer {
public:
    // Beyond these sizes the stream is taken for broken rather than buffered without end.
    static constexpr std::size_t kMaxHeaderSection = 64 * 1024;
    static constexpr std::size_t kMaxBody = 1024 * 1024;

    // The messages that `bytes` completes, in order. Once the stream is broken (error()), it
    // gives nothing more.
    std::vector<std::string> push(std::string_view bytes);

    // Why the stream cannot be read on: a header section or a body too long, or a Content-Length
    // that is no number.
    const std::optional<std::string>& error() const { return error_; }

private:
    // The next whole message at the front of the buffer, removed from it; none when it is not
    // complete yet or the stream broke.
    std::optional<std::string> takeMessage();

    std::string buffer_;
    std::optional<std::string> error_;
};

}  // namespace ortane
