#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace ortane::grammar {

// A set of bytes, such as the letters or the hexadecimal digits.
class CharClass {
public:
    CharClass() = default;
    // The union of inclusive byte ranges, e.g. {{'A', 'Z'}, {'a', 'z'}}.
    CharClass(std::initializer_list<std::pair<unsigned char, unsigned char>> ranges) {
        for (auto [low, high] : ranges) {
            addRange(low, high);
        }
    }

    void addRange(unsigned low, unsigned high) {
        for (unsigned byte = low; byte <= high && byte < 256; ++byte) {
            bits_.set(byte);
        }
    }
    void add(const CharClass& other) { bits_ |= other.bits_; }
    // -1 (end of input) is in no class.
    bool contains(int byte) const {
        return static_cast<unsigned>(byte) < 256 && bits_[static_cast<std::size_t>(byte)];
    }
    bool containsByte(unsigned char byte) const { return bits_[byte]; }
    bool empty() const { return bits_.none(); }
    bool intersects(const CharClass& other) const { return (bits_ & other.bits_).any(); }

    bool operator==(const CharClass&) const = default;

private:
    std::bitset<256> bits_;
};

// The byte with an ASCII upper-case letter lower-cased; every other byte as it is.
constexpr unsigned char asciiLower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The three classes the grammar matches by table.
const CharClass& lettersClass();        // A-Z, a-z
const CharClass& hexDigitsClass();      // 0-9, A-F, a-f
const CharClass& lettersDigitsClass();  // 0-9, A-Z, a-z

}  // namespace ortane::grammar
