#include "ortane/ua/ua_contact.h"

namespace ortane {
namespace {

// RFC 3323 section 4.1.1.3: the anonymous URI of a party that hides its identity.
constexpr std::string_view kAnonymousUri = "sip:anonymous@anonymous.invalid;transport=ws";

}  // namespace

std::string UAContact::toString() const {
    const std::optional<std::string>& gruu = anonymous ? temp_gruu : pub_gruu;
    std::string address;
    if (gruu) {
        address = *gruu;
    } else if (anonymous) {
        address = kAnonymousUri;
    } else {
        address = uri.toString();
    }
    const bool markOutbound = outbound && !gruu;
    return "<" + address + (markOutbound ? ";ob" : "") + ">";
}

}  // namespace ortane
