#pragma once

#include <string_view>

namespace ortane::fuzz {

// Parses the bytes as one received SIP message. Whatever they hold, this must return normally.
void parseAsMessage(std::string_view data);

// "<rule name>\n<value>": runs that start rule on the value (an unknown name picks a rule from
// the name's bytes, so every input reaches some rule). Returns false when the parse with the memo
// and the parse without it disagree, which is a fault of the engine.
bool parseAsHeaderValue(std::string_view data);

// Reads the bytes as a session description and runs the call session's SDP policies on them.
// Returns false when a description, once written, does not read back to the same text, or when a
// policy's output does not read as a description, which are faults of the SDP parser and writer.
bool parseAsSdp(std::string_view data);

}  // namespace ortane::fuzz
