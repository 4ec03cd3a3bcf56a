#pragma once

#include <string_view>

namespace ortane {

// Where the stack hands every secret it learns (the SIP password, each digest HA1) the moment it
// learns it, so that the application can keep the text out of its logs. The application's
// adapter feeds them to its log redactor.
class SecretSink {
public:
    virtual ~SecretSink() = default;

    // Called with a non-empty secret; the same secret may come more than once.
    virtual void registerSecret(std::string_view secret) = 0;
};

}  // namespace ortane
