#pragma once

#include <gtest/gtest.h>

#include "support/qt_test_application.h"
#include "support/test_certificates.h"

namespace nembra::testing {

// A fixture base for suites that speak TLS to local servers: one set of test certificates
// (made with openssl, which takes a moment) serves every test of the suite, and a Qt
// application is there before sockets are made. Fixtures check `certificates->ok()` in SetUp.
class CertificateSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureCoreApplication();
        certificates = new TestCertificates;
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    static inline TestCertificates* certificates = nullptr;
};

}  // namespace nembra::testing
