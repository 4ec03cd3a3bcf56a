#pragma once

#include <string_view>

namespace ortane {

// What the message layer needs of the transport a request arrived on: a way to put the text of
// a stateless reply on the wire. The socket transport implements it.
class MessageTransport {
public:
    virtual ~MessageTransport() = default;
    // False, and nothing sent, when the transport cannot send.
    virtual bool send(std::string_view message) = 0;
};

}  // namespace ortane
