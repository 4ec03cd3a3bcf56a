#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/sdp/media_direction.h"

namespace ortane::sdp {

class TextParser;

// One line of a description: "a=mid:0" has the type 'a' and the value "mid:0". The value is kept
// exactly as written, so a line survives a parse and a write unchanged.
struct Line {
    char type = 'a';
    std::string value;

    friend bool operator==(const Line&, const Line&) = default;
};

// A connection line: "c=IN IP4 203.0.113.7" gives IN, IP4 and 203.0.113.7 (a multicast address
// keeps its "/ttl" suffix).
struct Connection {
    std::string net_type;
    std::string address_type;
    std::string address;

    friend bool operator==(const Connection&, const Connection&) = default;
};

// The fields of a line value, split at runs of blanks.
std::vector<std::string_view> words(std::string_view value);

// The number a field of decimal digits stands for, or none when the field is empty, holds
// anything but digits or exceeds `highest`.
std::optional<int> decimalField(std::string_view field, int highest);

// The lines of the session part or of one media section, in their order, with typed access to
// the attributes both kinds have. An attribute is a line "a=<name>" or "a=<name>:<value>"; names
// are compared exactly. Views handed out stay valid until the section is changed.
class Section {
public:
    const std::vector<Line>& lines() const { return lines_; }

    bool hasAttribute(std::string_view name) const;
    // The value of the first attribute of that name ("" for a flag such as a=bundle-only).
    std::optional<std::string_view> attribute(std::string_view name) const;
    // The values of every attribute of that name, in order.
    std::vector<std::string_view> attributes(std::string_view name) const;
    // Appends "a=<name>" or "a=<name>:<value>" at the end of the section.
    void addAttribute(std::string_view name, std::optional<std::string_view> value = std::nullopt);
    // Removes every attribute of that name; gives how many went.
    std::size_t removeAttributes(std::string_view name);

    // The first direction attribute; none when the section has none.
    std::optional<MediaDirection> direction() const;
    // Makes `direction` the section's only direction attribute: the first one is replaced in its
    // place, further ones go; without one it becomes the section's first attribute.
    void setDirection(MediaDirection direction);
    // Removes every direction attribute, so that the section has none; gives how many went.
    std::size_t removeDirections();

    // The section's first c= line, or none.
    std::optional<Connection> connection() const;
    // Makes `connection` the section's first c= line: written in place of the first one, else
    // after the leading m=, i= (or v= to s=) lines.
    void setConnection(const Connection& connection);

protected:
    Section() = default;
    explicit Section(std::vector<Line> lines) : lines_(std::move(lines)) {}

    std::vector<Line> lines_;

private:
    friend class TextParser;

    void appendLine(Line line) { lines_.push_back(std::move(line)); }
    // Where a new first attribute goes: before the first a= line, else at the end.
    std::size_t firstAttributePosition() const;
};

// Whether a c= value has its three fields.
bool isWellFormedConnection(std::string_view value);

}  // namespace ortane::sdp
