#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ortane/base/result.h"

namespace ortane {

// Why the media engine could not do what it was asked.
struct MediaError {
    std::string message;
};

// The outcome of an asynchronous media operation: a value or the error.
template <typename Value>
using MediaResult = Result<Value, MediaError>;

// Completion of an operation without a value: no error means success.
using MediaDone = std::function<void(std::optional<MediaError>)>;

template <typename Value>
using MediaCallback = std::function<void(MediaResult<Value>)>;

}  // namespace ortane
