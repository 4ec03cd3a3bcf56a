#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace nembra::testing {

// Throwaway certificate authorities and server certificates, made with the openssl command line
// in a temporary folder that lives as long as this object. Making them takes a moment, so a
// suite makes one set and shares it.
//
// Files, each as "<name>.pem" (certificate) and "<name>.key" (EC private key):
//   "ca", "other-ca"  two unrelated authorities
//   "server"          signed by "ca", for IP 127.0.0.1 and DNS localhost
//   "wrong-host"      signed by "ca", for other.example.com only
class TestCertificates {
public:
    TestCertificates();

    // Everything was made; otherwise `error` says what openssl refused.
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }

    // The full path of a file of the set, such as path("ca.pem").
    QString path(const QString& fileName) const;
    // The bundle clients are told to trust: path("ca.pem").
    QString authorityBundlePath() const { return path(QStringLiteral("ca.pem")); }
    QList<QSslCertificate> authority() const;

    // A server-side TLS configuration presenting certificate `name` with its key; peers are not
    // asked for certificates.
    QSslConfiguration serverConfiguration(const QString& name = QStringLiteral("server")) const;

private:
    bool openssl(const QStringList& arguments);
    bool makeAuthority(const QString& name);
    bool makeServer(const QString& name, const QString& authority, const QString& altNames);

    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};

}  // namespace nembra::testing
