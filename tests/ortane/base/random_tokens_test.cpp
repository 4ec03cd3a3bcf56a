/*
 * Checks the generators of tokens, tags, UUIDs, branches and random numbers. They all draw from a
 * RandomSource passed in by the caller. Queued values in the fake source make exact results
 * testable, while the secure source can only be checked for shape and range.
 */
#include "ortane/base/random_tokens.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>

#include "support/fake_random_source.h"

namespace ortane {
namespace {

using testing::FakeRandomSource;

TEST(RandomTokensTest, TokensHaveTheirLengthAndAlphabet) {
    FakeRandomSource fake;
    SecureRandomSource secure;
    // The star lets the empty token of length 0 match too.
    const std::regex token("[a-z0-9]*");
    for (RandomSource* source :
         {static_cast<RandomSource*>(&fake), static_cast<RandomSource*>(&secure)}) {
        for (std::size_t length : {0u, 1u, 15u, 64u}) {
            const std::string text = createRandomToken(*source, length);
            EXPECT_EQ(text.size(), length);
            EXPECT_TRUE(std::regex_match(text, token)) << text;
        }
        EXPECT_TRUE(std::regex_match(newTag(*source), std::regex("[a-z0-9]{10}")));
        EXPECT_TRUE(std::regex_match(
            newUUID(*source),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    }
}

// At 2000 characters each of the 36 symbols is expected about 55 times, so a missing one points to
// a wrong range.
TEST(RandomTokensTest, TokensUseTheWholeAlphabet) {
    FakeRandomSource fake(7);
    const std::string text = createRandomToken(fake, 2000);
    EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), 36u);
}

// Only six bits are fixed. From all ones, the version byte FF becomes 4f and the variant byte bf;
// from all zeros they become 40 and 80.
TEST(RandomTokensTest, UuidKeepsRandomBitsAndSetsVersionAndVariant) {
    FakeRandomSource allOnes;
    allOnes.queueBytes(std::vector<std::uint8_t>(16, 0xFF));
    EXPECT_EQ(newUUID(allOnes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    FakeRandomSource allZeros;
    allZeros.queueBytes(std::vector<std::uint8_t>(16, 0x00));
    EXPECT_EQ(newUUID(allZeros), "00000000-0000-4000-8000-000000000000");
}

TEST(RandomTokensTest, BranchesCarryA64BitNumber) {
    FakeRandomSource random;
    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    // The queued numbers are used in order. An INVITE branch adds seven zeros after its number, so
    // 42 ends as 420000000.
    random.queueUint64(42);
    EXPECT_EQ(newBranch(random), "z9hG4bK18446744073709551615");
    EXPECT_EQ(newInviteBranch(random), "z9hG4bK420000000");
}

// Dividing 2^64 by 2147483647 leaves 4, so without rejection the remainders 0 to 3 would come up
// slightly more often. The draw 2147483647 wraps to 0, which makes 2147483646 the highest result.
TEST(RandomNumbersTest, RangesAndRejectionOfTheUnevenTop) {
    FakeRandomSource random;
    // The largest values would favour low remainders; they are drawn again.
    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    random.queueUint64(2147483646);
    EXPECT_EQ(Math::random(random), 2147483646);
    random.queueUint64(2147483647);
    EXPECT_EQ(Math::random(random), 0);

    // Converted directly to double, this value rounds up to 2^64, and dividing by 2^64 would then
    // give exactly 1.0.
    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    const double top = Math::randomDouble(random);
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.999);
    random.queueUint64(0);
    EXPECT_EQ(Math::randomDouble(random), 0.0);

    SecureRandomSource secure;
    for (int i = 0; i < 100; ++i) {
        const auto n = Math::random(secure);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 2147483646);
    }
}

}  // namespace
}  // namespace ortane
