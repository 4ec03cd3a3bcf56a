#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace nembra {

// The system's TLS settings with the deployment's extra authorities trusted too; the peer's
// certificate is always checked.
QSslConfiguration verifyingTls(const QList<QSslCertificate>& extraAuthorities);

}  // namespace nembra
