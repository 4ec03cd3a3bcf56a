#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ortane {

// Why the media engine could not do what it was asked.
struct MediaError {
    std::string message;
};

// The outcome of an asynchronous media operation: a value or the error.
template <typename Value>
class MediaResult {
public:
    MediaResult(Value value) : outcome_(std::move(value)) {}
    MediaResult(MediaError error) : outcome_(std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    Value& value() { return std::get<0>(outcome_); }
    const Value& value() const { return std::get<0>(outcome_); }
    const MediaError& error() const { return std::get<1>(outcome_); }

private:
    std::variant<Value, MediaError> outcome_;
};

// Completion of an operation without a value: no error means success.
using MediaDone = std::function<void(std::optional<MediaError>)>;

template <typename Value>
using MediaCallback = std::function<void(MediaResult<Value>)>;

}  // namespace ortane
