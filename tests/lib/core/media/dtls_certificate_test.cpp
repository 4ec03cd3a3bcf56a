/*
 * Checks generated DTLS certificates by parsing their PEM text back with OpenSSL. The tests look
 * at the key type and curve, the signature and validity period, whether two calls give different
 * keys and serial numbers, and whether the fingerprint equals a digest computed here from the
 * certificate's DER form.
 */
#include "lib/core/media/dtls_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>

namespace nembra {
namespace {

struct Parsed {
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
};

Parsed parse(const std::string& pem) {
    Parsed parsed;
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    // Both reads move forward through the same BIO and skip blocks of another kind. The
    // certificate must therefore come before the key in the text; in the other order the key would
    // be passed over and come back null.
    parsed.certificate.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    parsed.key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    return parsed;
}

TEST(DtlsCertificateTest, IsASelfSignedP256CertificateWithItsOwnKeyValidNow) {
    const auto pem = makeDtlsCertificatePem();
    ASSERT_TRUE(pem.ok());
    const Parsed parsed = parse(pem.value());
    ASSERT_TRUE(parsed.certificate);
    ASSERT_TRUE(parsed.key);

    EXPECT_EQ(EVP_PKEY_get_base_id(parsed.key.get()), EVP_PKEY_EC);
    char group[32] = {};
    ASSERT_EQ(
        EVP_PKEY_get_utf8_string_param(parsed.key.get(), "group", group, sizeof group, nullptr), 1);
    EXPECT_STREQ(group, SN_X9_62_prime256v1);
    // The first call compares the certificate's public key with the private key; the second
    // verifies the signature with that same key, which shows that the certificate is self-signed.
    EXPECT_EQ(X509_check_private_key(parsed.certificate.get(), parsed.key.get()), 1);
    EXPECT_EQ(X509_verify(parsed.certificate.get(), parsed.key.get()), 1);
    // A negative result means the time has passed and a positive one that it lies ahead. Zero
    // reports an error, which these strict comparisons reject too.
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(parsed.certificate.get())), 0);
    EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(parsed.certificate.get())), 0);
}

TEST(DtlsCertificateTest, EachCertificateHasAKeyAndSerialOfItsOwn) {
    const auto first = makeDtlsCertificatePem();
    const auto second = makeDtlsCertificatePem();
    ASSERT_TRUE(first.ok() && second.ok());
    const Parsed a = parse(first.value());
    const Parsed b = parse(second.value());
    ASSERT_TRUE(a.key && b.key);
    EXPECT_NE(EVP_PKEY_eq(a.key.get(), b.key.get()), 1);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.certificate.get()),
                               X509_get0_serialNumber(b.certificate.get())),
              0);
}

TEST(DtlsCertificateTest, FingerprintIsTheSha256OfTheCertificateAsSdpWritesIt) {
    const auto pem = makeDtlsCertificatePem();
    ASSERT_TRUE(pem.ok());
    const Parsed parsed = parse(pem.value());
    ASSERT_TRUE(parsed.certificate);
    // Given a null pointer, i2d_X509 allocates the buffer itself, so the test has to release it
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(parsed.certificate.get(), &der);
    ASSERT_GT(length, 0);
    unsigned char digest[32];
    ASSERT_EQ(
        EVP_Digest(der, static_cast<std::size_t>(length), digest, nullptr, EVP_sha256(), nullptr),
        1);
    OPENSSL_free(der);
    // Each byte takes three characters, two hex digits and a colon. The last has the terminator in
    // place of the colon, so 31 * 3 + 3 = 96 fills the array exactly. Each earlier terminator is
    // overwritten by the next byte's digits.
    char expected[32 * 3] = {};
    for (int i = 0; i < 32; ++i) {
        std::snprintf(expected + i * 3, 4, i == 31 ? "%02X" : "%02X:", digest[i]);
    }

    EXPECT_EQ(dtlsFingerprint(pem.value()), expected);
    EXPECT_EQ(dtlsFingerprint("no certificate"), "");
}

}  // namespace
}  // namespace nembra
