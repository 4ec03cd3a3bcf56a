/*
 * Splits a dial target into user and host, tidies the user and leaves the verdict on the rebuilt
 * "sip:" text to URI::parse.
 */
#include "ortane/message/dial_target.h"

#include <regex>

#include "ortane/base/percent_encoding.h"

namespace ortane {

std::optional<URI> normalizeTarget(std::string_view target, std::optional<std::string_view> domain,
                                   Logger* logger) {
    std::string user;
    std::string host;
    const auto lastAt = target.rfind('@');
    if (lastAt == std::string_view::npos) {
        if (!domain) {
            return std::nullopt;
        }
        user = std::string(target);
        host = std::string(*domain);
    } else {
        user = std::string(target.substr(0, lastAt));
        host = std::string(target.substr(lastAt + 1));
    }
    static const std::regex schemePrefix("^(sips?|tel):", std::regex::icase);
    user = std::regex_replace(user, schemePrefix, "", std::regex_constants::format_first_only);
    static const std::regex telephoneNumber(R"(^[-.()]*\+?[0-9\-.()]+$)");
    if (std::regex_match(user, telephoneNumber)) {
        // A leading plus stays: "+1-(555).0100" becomes "+15550100", while "bob-1" fails the match
        // and keeps its hyphen.
        std::erase_if(user, [](char c) { return c == '-' || c == '.' || c == '(' || c == ')'; });
    }
    return URI::parse("sip:" + escapeUser(user) + "@" + host, logger);
}

}  // namespace ortane
