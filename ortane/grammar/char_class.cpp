/*
 * Holds the constant character data the grammar shares: three byte classes, each built on first
 * use and handed out by reference, and a table that gives every byte value as a short UTF-8 text
 * without allocating.
 */
#include "ortane/grammar/char_class.h"

#include <array>
#include <string_view>

#include "ortane/grammar/grammar_tables.h"

namespace ortane::grammar {

// The static local is built once, even when threads race to the first call, and the reference
// stays valid until static objects are destroyed at exit.
const CharClass& lettersClass() {
    static const CharClass letters{{'A', 'Z'}, {'a', 'z'}};
    return letters;
}

const CharClass& hexDigitsClass() {
    static const CharClass hex{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
    return hex;
}

const CharClass& lettersDigitsClass() {
    static const CharClass alphanumerics{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
    return alphanumerics;
}

namespace {

// One character per byte code, encoded as UTF-8: one byte below 128, two from 128 on.
struct OneCharTable {
    constexpr OneCharTable() {
        for (unsigned code = 0; code < 256; ++code) {
            if (code < 0x80) {
                chars[code][0] = static_cast<char>(code);
                sizes[code] = 1;
            } else {
                // The top two bits go into the lead byte and the low six into the second: code
                // 0xE9 becomes C3 A9.
                chars[code][0] = static_cast<char>(0xC0 | (code >> 6));
                chars[code][1] = static_cast<char>(0x80 | (code & 0x3F));
                sizes[code] = 2;
            }
        }
    }
    std::array<std::array<char, 2>, 256> chars{};
    std::array<unsigned char, 256> sizes{};
};

constexpr OneCharTable kOneCharTable;

}  // namespace

// The view points into the static table, so it needs no owner. Its length comes from sizes because
// the entries have no terminator; byte 0 gives a text of one NUL character.
std::string_view oneCharText(unsigned char byte) {
    return {kOneCharTable.chars[byte].data(), kOneCharTable.sizes[byte]};
}

}  // namespace ortane::grammar
