/*
 * Runs the MD5 and SHA-256 helpers over three short texts and compares the results with the known
 * digests as lowercase hex, 32 and 64 characters long.
 */
#include "ortane/base/digests.h"

#include <gtest/gtest.h>

namespace ortane {
namespace {

// The empty text is valid input with digests of its own. Uppercase hex would fail the comparison.
TEST(DigestTest, KnownVectors) {
    const struct {
        std::string_view text;
        std::string_view md5;
        std::string_view sha256;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
         "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calculateMD5(c.text), c.md5) << c.text;
        EXPECT_EQ(calculateSHA256(c.text), c.sha256) << c.text;
    }
}

}  // namespace
}  // namespace ortane
