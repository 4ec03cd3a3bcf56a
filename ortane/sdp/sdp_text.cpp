/*
 * Parses text line by line into a description and writes one back. The parser checks each line,
 * then files it in the section now open: the session part until the first m= line, afterwards the
 * latest media section. The first fault ends the parse and the part built so far is dropped.
 * Writing needs no checks, since it puts out the stored lines in order.
 */
#include "ortane/sdp/sdp_text.h"

namespace ortane::sdp {

// Builds a description line by line; the sections' constructors and line lists are its alone.
class TextParser {
public:
    ParseResult run(std::string_view text);

private:
    std::optional<ParseError> take(std::string_view line);
    ParseError errorAt(std::string message) const { return {line_number_, std::move(message)}; }

    Description description_;
    std::size_t line_number_ = 0;
    // Set by the first non-blank line that passes the version check; blank lines before it are
    // allowed.
    bool seen_version_ = false;
};

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool isTypeLetter(char c) {
    return c >= 'a' && c <= 'z';
}

void writeLines(const Section& section, std::string& out) {
    for (const Line& line : section.lines()) {
        out.push_back(line.type);
        out.push_back('=');
        out.append(line.value).append("\r\n");
    }
}

}  // namespace

std::string ParseError::toString() const {
    return "line " + std::to_string(line) + ": " + message;
}

ParseResult TextParser::run(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed must be consumed whole: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before take(), since errorAt() reports this number, and for blank lines too, so
        // that it matches the text.
        ++line_number_;
        // Only one carriage return belongs to the line ending; a second one stays and is refused
        // by take().
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (auto error = take(line)) {
            return std::move(*error);
        }
    }
    // The description is moved out, so a parser serves for one run; parse() makes a fresh one each
    // time.
    return std::move(description_);
}

std::optional<ParseError> TextParser::take(std::string_view line) {
    // The explicit length keeps the NUL in the search set; as a plain C string the set would end
    // before it.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
        return errorAt("carriage return or NUL byte inside a line");
    }
    if (isBlank(line)) {
        return std::nullopt;
    }
    if (line.size() < 2 || !isTypeLetter(line[0]) || line[1] != '=') {
        return errorAt("not a line of the form <letter>=<value>");
    }
    Line parsed{line[0], std::string(line.substr(2))};
    if (!seen_version_ && parsed.type != 'v') {
        return errorAt("a session description starts with a v= line");
    }
    seen_version_ = true;
    if (parsed.type == 'm') {
        if (!MediaSection::isWellFormedMediaLine(parsed.value)) {
            return errorAt("m= line without media type, port and protocol");
        }
        // The section is built here and then moved in, because its constructor is private to this
        // class and emplace_back could not call it.
        description_.media.push_back(MediaSection(std::move(parsed)));
        return std::nullopt;
    }
    if (parsed.type == 'c' && !isWellFormedConnection(parsed.value)) {
        return errorAt("c= line without network type, address type and address");
    }
    // The cast gives both branches the common type Section&. The reference is taken anew for each
    // line, as adding a media section may move the earlier ones.
    Section& current = description_.media.empty() ? static_cast<Section&>(description_.session)
                                                  : description_.media.back();
    current.appendLine(std::move(parsed));
    return std::nullopt;
}

ParseResult parse(std::string_view text) {
    return TextParser().run(text);
}

std::string write(const Description& description) {
    std::string out;
    writeLines(description.session, out);
    for (const MediaSection& section : description.media) {
        writeLines(section, out);
    }
    return out;
}

}  // namespace ortane::sdp
