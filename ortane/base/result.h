#pragma once

#include <utility>
#include <variant>

namespace ortane {

// The outcome of an operation that can fail without it being anyone's fault: the value, or the
// error that kept it from being made.
template <typename Value, typename Error>
class Result {
public:
    Result(Value value) : outcome_(std::move(value)) {}
    Result(Error error) : outcome_(std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    Value& value() { return std::get<0>(outcome_); }
    const Value& value() const { return std::get<0>(outcome_); }
    const Error& error() const { return std::get<1>(outcome_); }

private:
    std::variant<Value, Error> outcome_;
};

}  // namespace ortane
