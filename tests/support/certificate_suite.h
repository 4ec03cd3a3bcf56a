#pragma once

#include <gtest/gtest.h>

#include "support/qt_test_application.h"
#include "support/test_certificates.h"

namespace nembra::testing {

// A suite whose tests share one set of test certificates, made once before its first test.
class CertificateSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ensureCoreApplication();
        certificates_ = new TestCertificates;
    }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

protected:
    static TestCertificates& certificates() { return *certificates_; }

    void SetUp() override {
        ASSERT_TRUE(certificates_->ok()) << certificates_->error().toStdString();
    }

private:
    static inline TestCertificates* certificates_ = nullptr;
};

}  // namespace nembra::testing
