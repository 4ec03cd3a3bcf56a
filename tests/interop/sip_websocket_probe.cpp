/*
 * Speaks SIP over a WebSocket by hand, so that a test can send messages of its own making. The
 * socket's handlers record opens, closure and received texts, while open and waitForFinalResponse
 * process events until those records show a result or a limit passes. Call open before send.
 */
#include "interop/sip_websocket_probe.h"

#include <cstdio>
#include <random>

#include "ortane/message/parser.h"
#include "support/qt_test_application.h"

namespace nembra::testing {
namespace {

// Generous limits that only catch a hung exchange; no test measures time with them.
constexpr int kOpenLimitMs = 10'000;
constexpr int kResponseLimitMs = 10'000;

}  // namespace

SipWebSocketProbe::SipWebSocketProbe(const std::string& url,
                                     std::optional<std::string> authorityBundle) {
    ensureCoreApplication();
    ortane::WebSocketSettings settings;
    settings.extraCaBundlePath = std::move(authorityBundle);
    socket_ = std::make_unique<ortane::SIPUAWebSocket>(url, settings, loop_, clients_, logger_);
    socket_->onconnect = [this] { ++opens_; };
    socket_->ondisconnect = [this](ortane::SIPUASocketInterface&, bool, std::optional<int> code,
                                   std::optional<std::string> reason) {
        closed_ = true;
        // A closure with reason "bye" and code 1000 reads "bye (code 1000)"; without either it
        // reads " (code none)".
        closeReason_ = reason.value_or("") + " (code " +
                       (code ? std::to_string(*code) : std::string("none")) + ")";
    };
    socket_->ondata = [this](const ortane::SocketData& data) {
        if (const auto* text = std::get_if<std::string>(&data)) {
            received_.push_back(*text);
        }
    };
}

SipWebSocketProbe::~SipWebSocketProbe() {
    socket_->disconnect();
}

bool SipWebSocketProbe::open() {
    socket_->connect();
    processEventsUntil([this] { return opens_ > 0 || closed_; }, kOpenLimitMs);
    // A connection that opened and closed again during the wait counts as failed.
    return opens_ > 0 && !closed_;
}

bool SipWebSocketProbe::send(std::string_view message) {
    return socket_->send(message);
}

std::shared_ptr<ortane::IncomingMessage> SipWebSocketProbe::waitForFinalResponse(
    std::string_view callId, ortane::UaContext& ua) {
    std::shared_ptr<ortane::IncomingMessage> found;
    // Kept outside the lambda so that each text is parsed once per call, however often the
    // condition is polled.
    std::size_t parsed = 0;
    processEventsUntil(
        [&] {
            for (; parsed < received_.size() && !found; ++parsed) {
                auto message = ortane::parseMessage(received_[parsed], ua);
                // Provisional answers are passed over: after 100 and then 488, the 488 is
                // returned.
                if (message && !message->isRequest() && message->call_id == callId &&
                    message->status_code.value_or(0) >= 200) {
                    found = message;
                }
            }
            // Checked after the scan, so an answer that arrived just before the closure is still
            // found.
            return found != nullptr || closed_;
        },
        kResponseLimitMs);
    return found;
}

std::string uniqueToken() {
    std::random_device random;
    // Two numbers of eight hex digits each, plus the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

}  // namespace nembra::testing
