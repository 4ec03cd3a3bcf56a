/*
 * Renders configuration values as JSON text and builds the messages of ConfigurationError. The
 * header's template picks a jsonText overload by the value's type and passes the result to
 * invalidValueMessage.
 */
#include "ortane/base/exceptions.h"

#include <charconv>
#include <cmath>

#include "ortane/base/json_string.h"

namespace ortane {

std::string jsonText(std::string_view text) {
    return jsonString(text);
}

std::string jsonText(std::int64_t number) {
    return std::to_string(number);
}

std::string jsonText(double number) {
    if (!std::isfinite(number)) {
        return "null";  // JSON has no form for NaN or the infinities
    }
    char buffer[32];
    // Writes the shortest text that reads back as the same double, which fits the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, end);
    // 5.0 is written as "5" and gains ".0" to stay recognisably floating point; "1e+30" is left
    // alone.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string jsonText(bool value) {
    return value ? "true" : "false";
}

ConfigurationError::ConfigurationError(std::string_view parameter)
    : ErrorImpl("Missing parameter: " + std::string(parameter)), parameter_(parameter) {}

std::string ConfigurationError::invalidValueMessage(std::string_view parameter,
                                                    const std::string& json) {
    return "Invalid value " + json + " for parameter \"" + std::string(parameter) + "\"";
}

}  // namespace ortane
