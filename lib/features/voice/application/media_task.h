#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "lib/core/async/async_outcome.h"
#include "lib/features/voice/application/media_engine_tasks.h"
#include "ortane/media/media_result.h"

namespace nembra {

// A failure the media engine reported, with its text.
class MediaEngineError : public std::runtime_error {
public:
    explicit MediaEngineError(const ortane::MediaError& error)
        : std::runtime_error(error.message) {}
};

// Awaits one media engine operation that reports through a callback. The callback must run
// later, on the loop, as the engine promises.
template <typename Value>
[[nodiscard]] QCoro::Task<Value> mediaTask(
    std::function<void(ortane::MediaCallback<Value>)> operation) {
    AsyncOutcome<std::shared_ptr<Value>> outcome;
    operation([outcome](ortane::MediaResult<Value> result) mutable {
        if (result.ok()) {
            outcome.resolve(std::make_shared<Value>(std::move(result.value())));
        } else {
            outcome.fail(std::make_exception_ptr(VoiceMediaError(result.error().message)));
        }
    });
    std::shared_ptr<Value> value = co_await outcome;
    co_return std::move(*value);
}

[[nodiscard]] inline QCoro::Task<> mediaTask(std::function<void(ortane::MediaDone)> operation) {
    AsyncDone outcome;
    operation([outcome](std::optional<ortane::MediaError> error) mutable {
        if (error) {
            outcome.fail(std::make_exception_ptr(VoiceMediaError(error->message)));
        } else {
            outcome.resolve({});
        }
    });
    co_await outcome;
}

}  // namespace nembra
