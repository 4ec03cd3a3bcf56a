#pragma once

namespace ortane {

// Read by the TCP socket only; the application never selects TCP.
struct TcpSocketSettings {
    // Kept for the settings' shape: the TCP socket speaks no TLS, so there is no certificate to
    // check or to let pass.
    bool allowBadCertificate = false;
};

}  // namespace ortane
