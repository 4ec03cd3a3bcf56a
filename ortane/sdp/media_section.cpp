#include "ortane/sdp/media_section.h"

#include <charconv>
#include <string>

#include "ortane/exceptions.h"

namespace ortane::sdp {

namespace {

constexpr int kHighestPort = 65535;

// The type, port and protocol words of an m= value.
constexpr std::size_t kLeadingWords = 3;

std::optional<int> portNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > kHighestPort) {
        return std::nullopt;
    }
    return value;
}

struct PortField {
    std::string_view port;
    std::optional<std::string_view> count;
};

PortField splitPort(std::string_view field) {
    const std::size_t slash = field.find('/');
    if (slash == std::string_view::npos) {
        return {field, std::nullopt};
    }
    return {field.substr(0, slash), field.substr(slash + 1)};
}

bool isWellFormedPort(std::string_view field) {
    const PortField parts = splitPort(field);
    return portNumber(parts.port) && (!parts.count || portNumber(*parts.count));
}

}  // namespace

bool MediaSection::isWellFormedMediaLine(std::string_view value) {
    const auto fields = words(value);
    return fields.size() >= kLeadingWords && isWellFormedPort(fields[1]);
}

std::string_view MediaSection::type() const {
    return words(mediaLine())[0];
}

int MediaSection::port() const {
    return portNumber(splitPort(words(mediaLine())[1]).port).value_or(0);
}

std::optional<int> MediaSection::portCount() const {
    const PortField parts = splitPort(words(mediaLine())[1]);
    if (!parts.count) {
        return std::nullopt;
    }
    return portNumber(*parts.count);
}

void MediaSection::setPort(int port) {
    if (port < 0 || port > kHighestPort) {
        throw TypeError("invalid port: " + std::to_string(port));
    }
    const std::string_view line = mediaLine();
    const std::string_view field = splitPort(words(line)[1]).port;
    const std::size_t start = static_cast<std::size_t>(field.data() - line.data());
    lines_.front().value.replace(start, field.size(), std::to_string(port));
}

std::string_view MediaSection::protocol() const {
    return words(mediaLine())[2];
}

std::vector<std::string_view> MediaSection::formats() const {
    auto fields = words(mediaLine());
    fields.erase(fields.begin(), fields.begin() + kLeadingWords);
    return fields;
}

}  // namespace ortane::sdp
