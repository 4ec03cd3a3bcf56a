/*
 * Builds the certificate set by running the openssl tool in the temporary folder, so the bare file
 * names in its arguments land there. Each step reports success as a bool, and the first failure
 * ends the chain and leaves its text in error_.
 */
#include "support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>

namespace nembra::testing {

namespace {

// The key is written without a passphrase, so serverConfiguration() can load it with QSsl::Ec and
// no prompt.
QStringList newKey() {
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
}

}  // namespace

TestCertificates::TestCertificates() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // Authorities come first because makeServer() signs with the .pem and .key files that
    // makeAuthority("ca") leaves behind.
    ok_ = makeAuthority("ca") && makeAuthority("other-ca") &&
          makeServer("server", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost") &&
          makeServer("wrong-host", "ca", "subjectAltName=DNS:other.example.com");
}

QString TestCertificates::path(const QString& fileName) const {
    return dir_.filePath(fileName);
}

QList<QSslCertificate> TestCertificates::authority() const {
    return QSslCertificate::fromPath(authorityBundlePath(), QSsl::Pem);
}

QSslConfiguration TestCertificates::serverConfiguration(const QString& name) const {
    QSslConfiguration tls;
    QFile certificate(path(name + ".pem"));
    QFile key(path(name + ".key"));
    if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
        tls.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

bool TestCertificates::openssl(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program cannot be started; error_ then holds the
    // command with little or nothing after the colon.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error_ = QStringLiteral("openssl ") + arguments.join(' ') + QStringLiteral(": ") +
                 QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool TestCertificates::makeAuthority(const QString& name) {
    return openssl(QStringList{"req", "-x509"} + newKey() +
                   QStringList{"-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                               "-subj", "/CN=" + name, "-addext",
                               "basicConstraints=critical,CA:TRUE", "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TestCertificates::makeServer(const QString& name, const QString& authority,
                                  const QString& altNames) {
    // The names go into an extension file because "x509 -req" does not copy extensions from a
    // request by default. For "wrong-host" the first line is subjectAltName=DNS:other.example.com,
    // which a client connecting to localhost must reject.
    QFile extensions(path(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    extensions.write(
        (altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8());
    // Closing flushes the text to disk before the openssl process reads it.
    extensions.close();
    // Two runs: the first makes the key and an unsigned request, the second signs that request
    // with the authority's key.
    return openssl(QStringList{"req"} + newKey() +
                   QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj",
                               "/CN=" + name}) &&
           openssl({"x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem", "-CAkey",
                    authority + ".key", "-CAcreateserial", "-out", name + ".pem", "-days", "2",
                    "-extfile", name + ".ext"});
}

}  // namespace nembra::testing
