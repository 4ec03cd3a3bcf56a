#pragma once

#include <memory>

namespace ortane {

class IncomingRequest;
class TransactionBag;

// Whether `request` belongs to a server transaction in `bag` and needs no further handling:
// a retransmitted request (answered again with the last response where there is one), the ACK
// for a 3xx to 6xx response, or a CANCEL answered here (481 without a matching INVITE; 200 and
// absorbed when that INVITE was already answered finally; 200 and passed on while it is still
// proceeding, so that the call can be cancelled).
bool checkTransaction(TransactionBag& bag, const std::shared_ptr<IncomingRequest>& request);

}  // namespace ortane
