#pragma once

#include <string_view>

namespace ortane {

// The cause text of a failure status code, "SIP Failure Code" for a code without one.
std::string_view sipErrorCause(int statusCode);

// Whole-text tests of a status code text: "100", "1" and two digits, "2" and two digits.
bool test100(std::string_view statusCode);
bool test1XX(std::string_view statusCode);
bool test2XX(std::string_view statusCode);

}  // namespace ortane
