/*
 * Starts from a copy of Qt's default TLS configuration, so the added authorities apply only where
 * the returned configuration is used.
 */
#include "lib/core/network/verifying_tls.h"

#include <QSslSocket>

namespace nembra {

QSslConfiguration verifyingTls(const QList<QSslCertificate>& extraAuthorities) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!extraAuthorities.isEmpty()) {
        tls.addCaCertificates(extraAuthorities);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

}  // namespace nembra
