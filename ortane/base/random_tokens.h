#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ortane/base/random_source.h"

namespace ortane {

// A text of `length` lower-case ASCII letters and digits, uniformly drawn.
std::string createRandomToken(RandomSource& random, std::size_t length);
// A From or To tag: a 10-character random token.
std::string newTag(RandomSource& random);
// A random (version 4) UUID in its 36-character form.
std::string newUUID(RandomSource& random);
// Client transaction branches: "z9hG4bK" and a 64-bit random decimal number; the INVITE form
// has seven zeros appended.
std::string newBranch(RandomSource& random);
std::string newInviteBranch(RandomSource& random);

struct Math {
    // Uniform integer from 0 to 2147483646.
    static std::int64_t random(RandomSource& source);
    // Uniform real number in [0, 1).
    static double randomDouble(RandomSource& source);
};

}  // namespace ortane
