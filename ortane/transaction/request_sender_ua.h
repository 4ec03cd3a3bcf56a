#pragma once

#include <string_view>

#include "ortane/auth/digest_authentication.h"
#include "ortane/transaction/transaction_ua.h"

namespace ortane {

class DigestCredentialCache;
class SocketTransport;

// What a request sender needs of the user agent beyond what its transactions need: whether the
// user stopped it, the transport requests leave on, and the account's digest credentials with
// the cache of those already answered. The user agent implements it.
class RequestSenderUa : public TransactionUa {
public:
    // Whether the user agent was stopped by its user.
    virtual bool isUserClosed() const = 0;
    virtual SocketTransport& socketTransport() = 0;
    // The account's authorization user, password, realm and HA1 as configured now.
    virtual Credentials accountCredentials() const = 0;
    virtual DigestCredentialCache& credentialCache() = 0;
    // Hands a secret to the application's sink, when there is one.
    virtual void registerSecret(std::string_view secret) const = 0;
};

}  // namespace ortane
