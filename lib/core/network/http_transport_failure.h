#pragma once

#include <QByteArray>
#include <exception>
#include <optional>
#include <string>

#include "lib/core/diagnostics/http_failure_kind.h"

namespace nembra {

// An HTTP exchange that brought no usable answer: no answer at all, or one whose status is
// outside 200 to 299. Its text names only the kind and the status, never the address, a header
// or the body, so it can be logged as it is.
class HttpTransportFailure : public std::exception {
public:
    HttpTransportFailure(HttpFailureKind kind, std::optional<int> status = std::nullopt,
                         QByteArray body = {});

    HttpFailureKind kind() const { return kind_; }
    // The answer's status, when there was an answer.
    const std::optional<int>& status() const { return status_; }
    const QByteArray& body() const { return body_; }
    // No connection, or one of the time-outs.
    bool isConnectionFailure() const;

    const char* what() const noexcept override { return text_.c_str(); }

private:
    HttpFailureKind kind_;
    std::optional<int> status_;
    QByteArray body_;
    std::string text_;
};

}  // namespace nembra
