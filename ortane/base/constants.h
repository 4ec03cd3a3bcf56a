#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace ortane {

// The SIP methods the stack knows, in a fixed order that name lookups follow.
enum class SipMethod {
    ACK,
    BYE,
    CANCEL,
    GET,
    INFO,
    INVITE,
    MESSAGE,
    NOTIFY,
    OPTIONS,
    REGISTER,
    REFER,
    UPDATE,
    SUBSCRIBE,
};

inline constexpr std::array<SipMethod, 13> kAllSipMethods = {
    SipMethod::ACK,       SipMethod::BYE,      SipMethod::CANCEL,  SipMethod::GET,
    SipMethod::INFO,      SipMethod::INVITE,   SipMethod::MESSAGE, SipMethod::NOTIFY,
    SipMethod::OPTIONS,   SipMethod::REGISTER, SipMethod::REFER,   SipMethod::UPDATE,
    SipMethod::SUBSCRIBE,
};

// "SipMethod.INVITE": the form log lines show.
std::string_view toString(SipMethod method);

class SipMethodHelper {
public:
    // Case-insensitive; nullopt for a name that is no member.
    static std::optional<SipMethod> fromString(std::string_view name);
    static std::optional<SipMethod> fromString(const std::optional<std::string_view>& name);
    // "INVITE" for SipMethod::INVITE.
    static std::string_view getName(SipMethod method);
};

struct ReasonPhraseEntry {
    int statusCode;
    std::string_view phrase;
};

// Default reason phrases, ascending by status code.
extern const std::array<ReasonPhraseEntry, 72> REASON_PHRASE;

// The default phrase of a status code, nullopt for a code without one.
std::optional<std::string_view> reasonPhrase(int statusCode);

struct SipErrorCauseEntry {
    std::string_view cause;
    std::span<const int> statusCodes;
};

// Failure causes and the status codes each covers; no code belongs to two causes.
extern const std::array<SipErrorCauseEntry, 8> SIP_ERROR_CAUSES;

inline constexpr std::string_view kSipFailureCode = "SIP Failure Code";
// The cause of a 401 or 407 whose challenge could not be read or answered as it stands: the
// server's fault, not the credentials'.
inline constexpr std::string_view kMalformedChallenge = "Malformed Challenge";

}  // namespace ortane
