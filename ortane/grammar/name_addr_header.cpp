/*
 * Builds, edits, prints and parses a URI with an optional display name and header parameters.
 * Parameter edits run from setParam through takeParam, which lower-cases the name, to the inline
 * setter for names already in lower case. Printing escapes the display name and drops line breaks
 * from it and from the parameters, so stored text cannot split a header line. Parsing goes through
 * the grammar, whose action builds a header object that is then copied out.
 */
#include "ortane/grammar/name_addr_header.h"

#include <algorithm>

#include "ortane/base/exceptions.h"
#include "ortane/base/message_text.h"
#include "ortane/base/text.h"
#include "ortane/grammar/grammar.h"

namespace ortane {

namespace {

// A line break inside a header value would end the header line and start a forged one.
std::string withoutLineBreaks(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::ranges::copy_if(text, std::back_inserter(kept),
                         [](char c) { return c != '\r' && c != '\n'; });
    return kept;
}

// The reference points into the caller's optional, so it is good only while that optional lives.
// The constructor below copies the URI before it returns.
const URI& requireUri(const std::optional<URI>& uri) {
    if (!uri) {
        throw AssertionError("missing or invalid \"uri\" = null parameter");
    }
    return *uri;
}

}  // namespace

NameAddrHeader::NameAddrHeader(const URI& uri, std::optional<std::string> display_name,
                               const ParameterList& parameters)
    : uri_(uri), display_name_(std::move(display_name)) {
    setParams(parameters);
}

// Takes over the URI's contents instead of copying them; the parameters are still passed by const
// reference.
NameAddrHeader::NameAddrHeader(URI&& uri, std::optional<std::string> display_name,
                               const ParameterList& parameters)
    : uri_(std::move(uri)), display_name_(std::move(display_name)) {
    setParams(parameters);
}

NameAddrHeader::NameAddrHeader(const std::optional<URI>& uri,
                               std::optional<std::string> display_name,
                               const ParameterList& parameters)
    : NameAddrHeader(requireUri(uri), std::move(display_name), parameters) {}

void NameAddrHeader::setParams(const ParameterList& parameters) {
    // The qualifier is needed: inside the class the plain name finds the one-argument member,
    // which hides the free function.
    ortane::setParams(parameters_, parameters);
}

void NameAddrHeader::setParam(std::optional<std::string_view> name,
                              std::optional<std::string_view> value) {
    // Only a missing name is ignored; an empty one goes on. A missing value is kept as none, which
    // marks a parameter without "=".
    if (!name) {
        return;
    }
    takeParam(std::string(*name), value ? std::optional<std::string>(*value) : std::nullopt);
}

void NameAddrHeader::takeParam(std::string name, std::optional<std::string> value) {
    lowerCaseAsciiInPlace(name);
    takeLowerCasedParam(std::move(name), std::move(value));
}

// None means either that the parameter is absent or that it has no value; hasParam tells the two
// apart.
std::optional<std::string> NameAddrHeader::getParam(std::string_view name) const {
    auto found = findParam(parameters_, name);
    return found != parameters_.end() ? found->second : std::nullopt;
}

bool NameAddrHeader::hasParam(std::string_view name) const {
    return findParam(parameters_, name) != parameters_.end();
}

std::string NameAddrHeader::toString() const {
    std::string text;
    // An empty display name prints like a missing one, with no quotes before "<".
    if (display_name_ && !display_name_->empty()) {
        text += '"';
        text += quote(*display_name_);
        text += "\" ";
    }
    // The brackets are written even without a display name, so that header parameters stay apart
    // from the URI's own: in "<sip:a@b;x=1>;tag=7" only tag belongs to the header.
    text += '<';
    text += uri_.toString();
    text += '>';
    for (const auto& [name, value] : parameters_) {
        text += ';';
        text += withoutLineBreaks(name);
        // An empty value still prints its "=", giving ";name=", while none gives ";name".
        if (value) {
            text += '=';
            text += withoutLineBreaks(*value);
        }
    }
    return text;
}

std::optional<NameAddrHeader> NameAddrHeader::parse(std::string_view text, Logger* logger) {
    // The whole text must be the name-address: a prefix that happens to parse would name another
    // address.
    const GrammarResult result =
        Grammar::parse(trimLinearWhiteSpace(text), "Name_Addr_Header",
                       GrammarOptions{.logger = logger, .whole_input = true});
    if (!result) {
        return std::nullopt;
    }
    // A rule that matched but could not build its header gives -1 instead of a header.
    const NameAddrHeader* header = result.value().asNameAddr();
    if (header == nullptr) {
        return std::nullopt;
    }
    // Returns a copy, because the grammar's header is const and held by the result, which ends
    // with this call.
    return *header;
}

// Puts a backslash before each backslash and double quote and drops CR and LF: a"b becomes a\"b.
// The caller adds the surrounding quotes.
std::string NameAddrHeader::quote(std::string_view display_name) {
    std::string quoted;
    quoted.reserve(display_name.size());
    for (char c : display_name) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c != '\r' && c != '\n') {
            quoted += c;
        }
    }
    return quoted;
}

}  // namespace ortane
