/*
 * Keeps a section as a flat list of lines and answers each query by scanning it, so there is no
 * index to update after an edit. Attribute lines are split on demand into views of the stored
 * text, which is why an edit can invalidate what a getter returned. Single-value getters take the
 * first match, and the matching setters change that same line, leaving the order of the others
 * alone. The word and number helpers also serve the readers of m= and rtpmap values.
 */
#include "ortane/sdp/section.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace ortane::sdp {

namespace {

struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Only the first colon separates: "fingerprint:sha-256 AB:CD" has the name "fingerprint" and the
// value "sha-256 AB:CD". A flag without a colon gets an empty value, just as "name:" does.
std::optional<Attribute> attributeOf(const Line& line) {
    if (line.type != 'a') {
        return std::nullopt;
    }
    const std::string_view text = line.value;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return Attribute{text, {}};
    }
    return Attribute{text.substr(0, colon), text.substr(colon + 1)};
}

bool isAttributeNamed(const Line& line, std::string_view name) {
    const auto attribute = attributeOf(line);
    return attribute && attribute->name == name;
}

// The whole value must be a direction name, so "sendonly:x" does not count here, although
// attributeOf would name it "sendonly".
bool isDirection(const Line& line) {
    return line.type == 'a' && directionFromAttribute(line.value).has_value();
}

// No value gives the flag "name"; an empty value still writes the colon, "name:".
Line attributeLine(std::string_view name, std::optional<std::string_view> value) {
    std::string text(name);
    if (value) {
        text.append(":").append(*value);
    }
    return Line{'a', std::move(text)};
}

}  // namespace

std::vector<std::string_view> words(std::string_view value) {
    std::vector<std::string_view> result;
    std::size_t position = 0;
    while (position < value.size()) {
        // For " a  b" the words start at 1 and 4. Only spaces separate, so a tab stays inside its
        // word.
        const std::size_t start = value.find_first_not_of(' ', position);
        if (start == std::string_view::npos) {
            break;
        }
        // The last word has no space after it; min() turns the npos into the end of the value.
        const std::size_t end = std::min(value.find(' ', start), value.size());
        result.push_back(value.substr(start, end - start));
        position = end;
    }
    return result;
}

std::optional<int> decimalField(std::string_view field, int highest) {
    // from_chars would accept a leading minus, so the digit check keeps "-5" out beforehand.
    if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // A number too large for an int, such as "99999999999", is reported through error and gives
    // none. Leading zeros are fine: "007" is 7.
    if (error != std::errc() || end != field.data() + field.size() || value > highest) {
        return std::nullopt;
    }
    return value;
}

bool isWellFormedConnection(std::string_view value) {
    return words(value).size() == 3;
}

bool Section::hasAttribute(std::string_view name) const {
    return attribute(name).has_value();
}

std::optional<std::string_view> Section::attribute(std::string_view name) const {
    for (const Line& line : lines_) {
        if (const auto found = attributeOf(line); found && found->name == name) {
            // The view points into the stored line, not into the local `found`, so it outlives
            // this call.
            return found->value;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> Section::attributes(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const Line& line : lines_) {
        if (const auto found = attributeOf(line); found && found->name == name) {
            values.push_back(found->value);
        }
    }
    return values;
}

void Section::addAttribute(std::string_view name, std::optional<std::string_view> value) {
    lines_.push_back(attributeLine(name, value));
}

std::size_t Section::removeAttributes(std::string_view name) {
    return std::erase_if(lines_, [name](const Line& line) { return isAttributeNamed(line, name); });
}

std::optional<MediaDirection> Section::direction() const {
    for (const Line& line : lines_) {
        if (isDirection(line)) {
            return directionFromAttribute(line.value);
        }
    }
    return std::nullopt;
}

void Section::setDirection(MediaDirection direction) {
    Line replacement = attributeLine(toString(direction), std::nullopt);
    const auto first = std::ranges::find_if(lines_, isDirection);
    if (first == lines_.end()) {
        // With no a= line the position equals the number of lines, and the insertion becomes an
        // append.
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(firstAttributePosition()),
                      std::move(replacement));
        return;
    }
    *first = std::move(replacement);
    // The search starts behind the line just written, which is a direction itself and would
    // otherwise be removed. Setting sendrecv on sendonly, mid, recvonly leaves sendrecv, mid.
    const auto rest = std::remove_if(first + 1, lines_.end(), isDirection);
    lines_.erase(rest, lines_.end());
}

std::size_t Section::removeDirections() {
    return std::erase_if(lines_, isDirection);
}

std::optional<Connection> Section::connection() const {
    for (const Line& line : lines_) {
        if (line.type != 'c') {
            continue;
        }
        const auto fields = words(line.value);
        // The first c= line decides: if it lacks its three fields the result is none, and later
        // ones are not tried.
        if (fields.size() != 3) {
            return std::nullopt;
        }
        return Connection{std::string(fields[0]), std::string(fields[1]), std::string(fields[2])};
    }
    return std::nullopt;
}

void Section::setConnection(const Connection& connection) {
    // The parts are joined unchecked. Each must be non-empty and free of spaces, since
    // connection() accepts only exactly three words.
    std::string value =
        connection.net_type + " " + connection.address_type + " " + connection.address;
    const auto existing = std::ranges::find(lines_, 'c', &Line::type);
    // Only the value of the first c= line changes; further c= lines stay.
    if (existing != lines_.end()) {
        existing->value = std::move(value);
        return;
    }
    // c= follows the lines that name the section: m= and i= (or v=, o=, s=, i=, u=, e=, p=).
    const auto after = std::ranges::find_if(lines_, [](const Line& line) {
        // For the lines m=, b=, a= the search stops at b=, so c= becomes the second line. Having m
        // in the set keeps c= from landing ahead of a media section's m= line.
        return std::string_view("voisuepm").find(line.type) == std::string_view::npos;
    });
    lines_.insert(after, Line{'c', std::move(value)});
}

std::size_t Section::firstAttributePosition() const {
    const auto first = std::ranges::find(lines_, 'a', &Line::type);
    return static_cast<std::size_t>(first - lines_.begin());
}

}  // namespace ortane::sdp
