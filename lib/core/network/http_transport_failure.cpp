/*
 * Builds the failure's text once in the constructor, so that what() only hands out a stored string
 * and can stay noexcept.
 */
#include "lib/core/network/http_transport_failure.h"

namespace nembra {

HttpTransportFailure::HttpTransportFailure(HttpFailureKind kind, std::optional<int> status,
                                           QByteArray body)
    : kind_(kind), status_(status), body_(std::move(body)) {
    text_ = "HTTP request failed: " + httpFailureKindName(kind).toStdString();
    if (status_) {
        // An answer with status 503 adds " (status 503)"; without an answer the text ends at the
        // kind.
        text_ += " (status " + std::to_string(*status_) + ")";
    }
}

bool HttpTransportFailure::isConnectionFailure() const {
    switch (kind_) {
        case HttpFailureKind::connectionError:
        case HttpFailureKind::connectionTimeout:
        case HttpFailureKind::receiveTimeout:
        case HttpFailureKind::sendTimeout:
            return true;
        default:
            return false;
    }
}

}  // namespace nembra
