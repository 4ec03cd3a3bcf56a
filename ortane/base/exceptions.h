#pragma once

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace ortane {

// Base of the stack's own errors: a fault of the caller (bad arguments, wrong state, bad
// configuration), thrown with a message text.
class ErrorImpl : public std::exception {
public:
    explicit ErrorImpl(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// JSON text of a configuration value, as ConfigurationError shows it.
std::string jsonText(std::string_view text);
std::string jsonText(std::int64_t number);
std::string jsonText(double number);
std::string jsonText(bool value);

class ConfigurationError : public ErrorImpl {
public:
    // "Missing parameter: <name>"
    explicit ConfigurationError(std::string_view parameter);

    // "Invalid value <JSON of value> for parameter "<name>""
    template <typename Value>
    ConfigurationError(std::string_view parameter, const Value& value)
        : ErrorImpl(invalidValueMessage(parameter, toJson(value))) {}

    const std::string& parameter() const noexcept { return parameter_; }

private:
    static std::string invalidValueMessage(std::string_view parameter, const std::string& json);

    template <typename Value>
    static std::string toJson(const Value& value) {
        if constexpr (std::same_as<Value, bool>) {
            return jsonText(value);
        } else if constexpr (std::is_integral_v<Value>) {
            return jsonText(static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<Value>) {
            return jsonText(static_cast<double>(value));
        } else {
            return jsonText(std::string_view(value));
        }
    }

    std::string parameter_;
};

class InvalidStateError : public ErrorImpl {
public:
    using ErrorImpl::ErrorImpl;
};

class NotReadyError : public ErrorImpl {
public:
    using ErrorImpl::ErrorImpl;
};

class NotSupportedError : public ErrorImpl {
public:
    using ErrorImpl::ErrorImpl;
};

// A broken precondition: a programming fault, never bad network input.
class AssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The stack's own argument error, such as "Invalid status_code: 42".
class TypeError : public AssertionError {
public:
    using AssertionError::AssertionError;
};

}  // namespace ortane
