#pragma once

namespace ortane {

class IncomingMessage;
class MessageTransport;
class UaContext;

// Whether a parsed message may go on to the transactions and the user agent. A message that
// fails is dropped; some failing requests are first answered statelessly on `transport`.
bool sanityCheck(IncomingMessage& message, UaContext& ua, MessageTransport* transport);

}  // namespace ortane
