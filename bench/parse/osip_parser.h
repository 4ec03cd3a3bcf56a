#pragma once

#include <string_view>

namespace nembra::bench {

// libosip2's message parser, the hand-written C parser the SIP stack is measured against.
class OsipParser {
public:
    OsipParser();
    // Parses and frees one message; whether libosip2 accepted it.
    bool parse(std::string_view message) const;
};

}  // namespace nembra::bench
