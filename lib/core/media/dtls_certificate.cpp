/*
 * Makes an in-memory DTLS identity and turns a certificate into the text that SDP carries. A fresh
 * key goes into selfSigned, and the signed certificate and the key are then written one after the
 * other into a single PEM string. dtlsFingerprint works from such a string alone, parsing the
 * certificate again, so it needs nothing kept from the making. OpenSSL objects sit in owning
 * pointers, so an early return on failure frees what was made so far.
 */
#include "lib/core/media/dtls_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

namespace nembra {

namespace {

// The free function is a template argument, so the deleter holds no state and the pointer needs no
// room for it.
template <typename T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

constexpr long kValidDays = 30;

// A random positive serial number, so that two certificates of one name differ.
bool setRandomSerial(X509* certificate) {
    std::uint64_t serial = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
        return false;
    }
    // The shift clears the top bit: the number stays below 2^63 and its DER form needs no leading
    // zero byte to read as positive.
    return ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial >> 1) == 1;
}

// Self-signed for a day ago until kValidDays from now, named after the program.
CertificatePtr selfSigned(EVP_PKEY* key) {
    CertificatePtr certificate(X509_new());
    // X.509 counts versions from zero, so 2 means v3. Starting a day back lets a peer whose clock
    // runs somewhat behind still find the certificate valid.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1 ||
        !setRandomSerial(certificate.get()) ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 60 * 60) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 60 * 60) ==
            nullptr ||
        X509_set_pubkey(certificate.get(), key) != 1) {
        return nullptr;
    }
    // The name belongs to the certificate and must not be freed. It is completed before being
    // copied as issuer, since subject and issuer must match when self-signed, and signing comes
    // last because the signature covers the fields set above.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* commonName = reinterpret_cast<const unsigned char*>("nembra");
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 ||
        X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return certificate;
}

}  // namespace

ortane::MediaResult<std::string> makeDtlsCertificatePem() {
    const KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        return ortane::MediaError{"Could not make the DTLS key"};
    }
    const CertificatePtr certificate = selfSigned(key.get());
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!certificate || !out || PEM_write_bio_X509(out.get(), certificate.get()) != 1 ||
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        return ortane::MediaError{"Could not make the DTLS certificate"};
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the string before
    // the BIO goes.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string dtlsFingerprint(std::string_view pem) {
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const CertificatePtr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)
                                        : nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1) {
        return "";
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) {
            text += ':';
        }
        // High half first: the byte 0x4F gives "4F". The 32 bytes of SHA-256 make 64 digits and 31
        // colons, 95 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace nembra
