#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ortane::testing {

// A description under tests/ortane/fixtures/sdp/, bytes as stored (CRLF line ends).
inline std::string sdpFixture(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(ORTANE_TEST_FIXTURES) / "sdp" / name;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with every CRLF turned into LF.
inline std::string withLfLineEnds(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace ortane::testing
