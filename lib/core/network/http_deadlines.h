#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

#include "lib/core/diagnostics/http_failure_kind.h"
#include "lib/core/time/timer_source.h"

class QNetworkReply;

namespace nembra {

// How long one HTTP exchange may take, in its phases. Connecting lasts until the TLS session is
// up (or a kept-alive connection took the request); sending until the request has gone out;
// receiving is the longest silence while the answer arrives; the overall limit, when given,
// bounds the whole exchange.
struct HttpTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds send;
    std::chrono::milliseconds receive;
    std::optional<std::chrono::milliseconds> overall;
};

// The deadlines of one reply, on the injected timers, so that tests drive them with fake time.
// The first to run out aborts the reply (from the event loop, after the timer's callback has
// returned); expired() then tells which it was.
class HttpDeadlines {
public:
    enum class Expiry { none, connect, send, receive, overall };

    HttpDeadlines(QNetworkReply* reply, TimerSource& timers, HttpTimeouts timeouts);
    ~HttpDeadlines();

    HttpDeadlines(const HttpDeadlines&) = delete;
    HttpDeadlines& operator=(const HttpDeadlines&) = delete;

    Expiry expired() const { return expired_; }
    // The kind of failure the expired deadline stands for; none while none has expired.
    std::optional<HttpFailureKind> failureKind() const;

private:
    std::unique_ptr<TimerHandle> arm(std::chrono::milliseconds delay, Expiry expiry);

    QPointer<QNetworkReply> reply_;
    TimerSource& timers_;
    HttpTimeouts timeouts_;
    Expiry expired_ = Expiry::none;
    std::unique_ptr<TimerHandle> overall_;
    std::unique_ptr<TimerHandle> connect_;
    std::unique_ptr<TimerHandle> send_;
    std::unique_ptr<TimerHandle> receive_;
    QObject context_;  // ends the reply's connections with the deadlines
};

}  // namespace nembra
