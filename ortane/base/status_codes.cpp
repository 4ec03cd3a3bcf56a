/*
 * Maps SIP failure codes to cause texts and classifies status codes given as text. The cause comes
 * from a search of the SIP_ERROR_CAUSES table, in table order.
 */
#include "ortane/base/status_codes.h"

#include <algorithm>

#include "ortane/base/constants.h"

namespace ortane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isThreeDigitsStartingWith(std::string_view text, char first) {
    // The length is checked first, so indexing is valid for empty text; "1999" and "1x0" both
    // fail.
    return text.size() == 3 && text[0] == first && isDigit(text[1]) && isDigit(text[2]);
}

}  // namespace

std::string_view sipErrorCause(int statusCode) {
    for (const SipErrorCauseEntry& entry : SIP_ERROR_CAUSES) {
        // The first entry listing the code wins.
        if (std::ranges::find(entry.statusCodes, statusCode) != entry.statusCodes.end()) {
            return entry.cause;
        }
    }
    return kSipFailureCode;
}

bool test100(std::string_view statusCode) {
    return statusCode == "100";
}
bool test1XX(std::string_view statusCode) {
    return isThreeDigitsStartingWith(statusCode, '1');
}
bool test2XX(std::string_view statusCode) {
    return isThreeDigitsStartingWith(statusCode, '2');
}

}  // namespace ortane
