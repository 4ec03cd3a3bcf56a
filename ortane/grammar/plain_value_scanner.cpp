#include "ortane/grammar/plain_value_scanner.h"

#include <array>
#include <memory>
#include <string>

#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/parsed_data.h"

namespace ortane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphanum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTokenChar(char c) {
    return isAlphanum(c) || std::string_view("-.!%*_+`'~").find(c) != std::string_view::npos;
}

bool isWordChar(char c) {
    return isTokenChar(c) || std::string_view("()<>:\\\"/[]?{}").find(c) != std::string_view::npos;
}

std::size_t digitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return end - at;
}

bool allOf(std::string_view text, bool (*in)(char)) {
    for (char c : text) {
        if (!in(c)) {
            return false;
        }
    }
    return !text.empty();
}

std::optional<GrammarValue> number(std::string_view value) {
    if (value.empty() || digitsAt(value, 0) != value.size()) {
        return std::nullopt;
    }
    return GrammarValue(GrammarParser::parseInt(value));
}

// word ["@" word], the whole value.
std::optional<GrammarValue> callId(std::string_view value) {
    const std::size_t at = value.find('@');
    const std::string_view local = value.substr(0, at);
    const std::string_view domain =
        at == std::string_view::npos ? std::string_view("x") : value.substr(at + 1);
    if (!allOf(local, isWordChar) || !allOf(domain, isWordChar)) {
        return std::nullopt;
    }
    return GrammarValue(std::string(value));
}

// 1*DIGIT blanks Method. The grammar takes the known methods before any other token, so a
// longer token that starts with one of them does not read as a whole.
std::optional<GrammarValue> cseq(std::string_view value) {
    const std::size_t digits = digitsAt(value, 0);
    std::size_t method = digits;
    while (method < value.size() && value[method] == ' ') {
        ++method;
    }
    const std::string_view name = value.substr(method);
    if (digits == 0 || method == digits || !allOf(name, isTokenChar)) {
        return std::nullopt;
    }
    constexpr std::array<std::string_view, 9> kKnown = {
        "INVITE", "ACK", "OPTIONS", "BYE", "CANCEL", "REGISTER", "SUBSCRIBE", "NOTIFY", "REFER"};
    for (std::string_view known : kKnown) {
        if (name.size() > known.size() && name.starts_with(known)) {
            return std::nullopt;
        }
    }
    auto data = std::make_shared<ParsedData>();
    data->cseq = GrammarParser::parseInt(value.substr(0, digits));
    data->method_str = std::string(name);
    return GrammarValue(std::move(data));
}

}  // namespace

std::optional<GrammarValue> scanPlainValue(std::string_view value, Rule rule) {
    switch (rule) {
        case Rule::Content_Length:
        case Rule::Max_Forwards:
            return number(value);
        case Rule::Call_ID:
            return callId(value);
        case Rule::CSeq:
            return cseq(value);
        default:
            return std::nullopt;
    }
}

}  // namespace ortane
