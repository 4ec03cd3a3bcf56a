/*
 * Holds the fixed tables of SIP method names, default reason phrases and failure causes, with the
 * lookups over the first two. Method names are found by using the enum value as an index, and back
 * again by a scan that ignores case; phrases are found by binary search. The tables therefore
 * depend on their order: the method table must follow SipMethod and the phrase table must ascend.
 */
#include "ortane/base/constants.h"

#include <algorithm>
#include <cctype>

namespace ortane {

namespace {

struct MethodName {
    SipMethod method;
    std::string_view name;
    std::string_view text;
};

// Row n must describe the enumerator with value n, since entryOf indexes without looking at the
// method column. A method added to the enum needs its row at the same position and a larger array
// size.
constexpr std::array<MethodName, 13> kMethodNames = {{
    {SipMethod::ACK, "ACK", "SipMethod.ACK"},
    {SipMethod::BYE, "BYE", "SipMethod.BYE"},
    {SipMethod::CANCEL, "CANCEL", "SipMethod.CANCEL"},
    {SipMethod::GET, "GET", "SipMethod.GET"},
    {SipMethod::INFO, "INFO", "SipMethod.INFO"},
    {SipMethod::INVITE, "INVITE", "SipMethod.INVITE"},
    {SipMethod::MESSAGE, "MESSAGE", "SipMethod.MESSAGE"},
    {SipMethod::NOTIFY, "NOTIFY", "SipMethod.NOTIFY"},
    {SipMethod::OPTIONS, "OPTIONS", "SipMethod.OPTIONS"},
    {SipMethod::REGISTER, "REGISTER", "SipMethod.REGISTER"},
    {SipMethod::REFER, "REFER", "SipMethod.REFER"},
    {SipMethod::UPDATE, "UPDATE", "SipMethod.UPDATE"},
    {SipMethod::SUBSCRIBE, "SUBSCRIBE", "SipMethod.SUBSCRIBE"},
}};

// The index is not checked, so method must be a real enumerator; SipMethod::BYE has value 1 and
// gives the second row.
const MethodName& entryOf(SipMethod method) {
    return kMethodNames[static_cast<std::size_t>(method)];
}

// Only text is upper-cased, so upperName must already be in capitals. "Invite" matches "INVITE",
// while "INV" does not, as ranges of different length are unequal. The cast is needed because
// toupper is undefined for negative char values.
bool equalsUpperCased(std::string_view text, std::string_view upperName) {
    return std::ranges::equal(text, upperName, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
    });
}

// SIP_ERROR_CAUSES keeps spans over these arrays, not copies, so they need to live as long as the
// program, which namespace scope gives them. The codes are not sorted, kUnavailable starting with
// 480 and 410, so a search must not rely on order. A code may stand in one array only.
constexpr int kRedirected[] = {300, 301, 302, 305, 380};
constexpr int kBusy[] = {486, 600};
constexpr int kRejected[] = {403, 603};
constexpr int kNotFound[] = {404, 604};
constexpr int kUnavailable[] = {480, 410, 408, 430};
constexpr int kAddressIncomplete[] = {484, 424};
constexpr int kIncompatibleSdp[] = {488, 606};
constexpr int kAuthenticationError[] = {401, 407};

}  // namespace

std::string_view toString(SipMethod method) {
    return entryOf(method).text;
}

std::optional<SipMethod> SipMethodHelper::fromString(std::string_view name) {
    for (const MethodName& entry : kMethodNames) {
        if (equalsUpperCased(name, entry.name)) {
            return entry.method;
        }
    }
    return std::nullopt;
}

// Lets a caller pass on a name that may be absent; no name and an unknown name both give nullopt.
std::optional<SipMethod> SipMethodHelper::fromString(const std::optional<std::string_view>& name) {
    if (!name) {
        return std::nullopt;
    }
    return fromString(*name);
}

std::string_view SipMethodHelper::getName(SipMethod method) {
    return entryOf(method).name;
}

// reasonPhrase searches this by bisection, so a new code must go in at its sorted place. The size
// must grow with it: an unused slot would be filled with status code 0 at the end and break the
// ascending order.
const std::array<ReasonPhraseEntry, 72> REASON_PHRASE = {{
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {199, "Early Dialog Terminated"},
    {200, "OK"},
    {202, "Accepted"},
    {204, "No Notification"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {412, "Conditional Request Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {417, "Unknown Resource-Priority"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {422, "Session Interval Too Small"},
    {423, "Interval Too Brief"},
    {424, "Bad Location Information"},
    {428, "Use Identity Header"},
    {429, "Provide Referrer Identity"},
    {430, "Flow Failed"},
    {433, "Anonymity Disallowed"},
    {436, "Bad Identity-Info"},
    {437, "Unsupported Certificate"},
    {438, "Invalid Identity Header"},
    {439, "First Hop Lacks Outbound Support"},
    {440, "Max-Breadth Exceeded"},
    {469, "Bad Info Package"},
    {470, "Consent Needed"},
    {478, "Unresolvable Destination"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {489, "Bad Event"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {494, "Security Agreement Required"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {580, "Precondition Failure"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
}};

std::optional<std::string_view> reasonPhrase(int statusCode) {
    // lower_bound finds the first entry whose code is not below statusCode. For 486 that is the
    // entry itself; for 203 it is 204, which the comparison below rejects; for 700 it is end(),
    // which must be tested before it is dereferenced.
    auto found =
        std::ranges::lower_bound(REASON_PHRASE, statusCode, {}, &ReasonPhraseEntry::statusCode);
    if (found == REASON_PHRASE.end() || found->statusCode != statusCode) {
        return std::nullopt;
    }
    return found->phrase;
}

// Each cause points at its list of codes above, so both 486 and 600 fall under "Busy". The lists
// do not cover every failure: 500, for one, has a phrase but no cause here.
const std::array<SipErrorCauseEntry, 8> SIP_ERROR_CAUSES = {{
    {"Redirected", kRedirected},
    {"Busy", kBusy},
    {"Rejected", kRejected},
    {"Not Found", kNotFound},
    {"Unavailable", kUnavailable},
    {"Address Incomplete", kAddressIncomplete},
    {"Incompatible SDP", kIncompatibleSdp},
    {"Authentication Error", kAuthenticationError},
}};

}  // namespace ortane
