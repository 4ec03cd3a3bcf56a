/*
 * Carries SIP over a WebSocket: it checks the URL, derives the SIP URI and the Via transport from
 * it, and runs one SIPUAWebSocketImpl per connection attempt. The hooks set by connect() update
 * connected_ and closed_ and then call the report methods, which log and pass the event to the
 * owner. Blank messages end here and do not reach ondata.
 */
#include "ortane/transport/sip_ua_websocket.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/transport/websocket_url.h"

namespace ortane {
namespace {

// One generic lambda serves each alternative of SocketData, text or bytes. An empty message counts
// as blank, because all_of is true for an empty range. The cast to unsigned char is needed because
// std::isspace is undefined for negative char values.
bool isBlank(const SocketData& data) {
    const auto blank = [](auto c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    return std::visit(
        [&](const auto& message) { return std::all_of(message.begin(), message.end(), blank); },
        data);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

SIPUAWebSocket::SIPUAWebSocket(std::string url, WebSocketSettings settings, EventLoop& loop,
                               WebSocketClientFactory& clients, Logger& logger)
    : url_(std::move(url)),
      settings_(std::move(settings)),
      loop_(loop),
      clients_(clients),
      logger_(logger) {
    logger_.d("new() [url:" + url_ + "]");
    const auto parsed = parseWebSocketUrl(url_);
    if (!parsed) {
        logger_.e("invalid WebSocket URL: " + url_);
        throw ConfigurationError("url", url_);
    }
    if (parsed->scheme != "wss" && parsed->scheme != "ws") {
        logger_.e("invalid WebSocket URI scheme: " + parsed->scheme);
        throw TypeError("Invalid argument: " + url_);
    }
    // Plain WebSocket carries SIP in the clear: allowed only towards this machine, for tests.
    if (parsed->scheme == "ws" && !isLoopbackHost(parsed->host)) {
        logger_.e("insecure WebSocket URI refused, use wss: " + url_);
        throw TypeError("Invalid argument: " + url_);
    }
    // The port appears only if parsing gave one: scheme wss, host pbx and port 8443 give
    // sip:pbx:8443;transport=wss, and without a port sip:pbx;transport=wss.
    sipUri_ = "sip:" + parsed->host + (parsed->port ? ":" + std::to_string(*parsed->port) : "") +
              ";transport=" + parsed->scheme;
    logger_.d("SIP URI: " + sipUri_);
    viaTransport_ = upper(parsed->scheme);
}

SIPUAWebSocket::~SIPUAWebSocket() {
    if (ws_) {
        // An attempt in the middle of a report keeps itself alive and may outlast this object,
        // whose bare pointer the hooks hold; hence they are emptied first.
        ws_->onOpen = nullptr;
        ws_->onMessage = nullptr;
        ws_->onClose = nullptr;
        ws_->close();
    }
}

void SIPUAWebSocket::connect() {
    logger_.d("connect()");
    if (connected_) {
        logger_.d("WebSocket " + url_ + " is already connected");
        return;
    }
    if (isConnecting()) {
        logger_.d("WebSocket " + url_ + " is connecting");
        return;
    }
    if (ws_) {
        // After an earlier disconnect() this returns at once, as closed_ is still set, and the old
        // attempt is simply replaced below.
        disconnect();
    }
    logger_.d("connecting to WebSocket " + url_);
    try {
        ws_ = std::make_shared<SIPUAWebSocketImpl>(url_, loop_, clients_, logger_);
        ws_->onOpen = [this] {
            // closed_ falls only when the connection opens; a new attempt alone does not make
            // send() usable again after a disconnect().
            closed_ = false;
            connected_ = true;
            logger_.d("Web Socket is now connected");
            reportOpen();
        };
        ws_->onMessage = [this](const SocketData& data) { reportMessage(data); };
        ws_->onClose = [this](int code, const std::string& reason) {
            logger_.d("Closed [" + std::to_string(code) + ", " + reason + "]!");
            connected_ = false;
            reportClose(code, reason);
        };
        ws_->connect({std::string(kWebSocketProtocol)}, settings_);
    } catch (const std::exception& failure) {
        logger_.e(failure.what(), std::string(failure.what()));
        // The exception goes no further: connect() returns normally and ondisconnect is not called
        // from here.
        connected_ = false;
        logger_.e("WebSocket " + url_ + " error: " + failure.what());
    }
}

void SIPUAWebSocket::disconnect() {
    logger_.d("disconnect()");
    if (closed_) {
        return;
    }
    // The flags change before the report, so ondisconnect sees isConnected() as false and a nested
    // disconnect() does nothing.
    closed_ = true;
    connected_ = false;
    reportClose(0, "Client send disconnect");
    if (ws_) {
        ws_->close();
    }
}

bool SIPUAWebSocket::send(std::string_view message) {
    logger_.d("send()");
    if (closed_ || !ws_) {
        throw InvalidStateError("transport closed");
    }
    ws_->send(std::string(message));
    // The message is only queued at this point, so true says nothing about its being written.
    return true;
}

void SIPUAWebSocket::reportOpen() {
    logger_.d("WebSocket " + url_ + " connected");
    if (onconnect) {
        onconnect();
    }
}

void SIPUAWebSocket::reportMessage(const SocketData& data) {
    logger_.d("Received WebSocket message");
    if (isBlank(data)) {
        logger_.d("Received and ignored empty packet");
        return;
    }
    if (ondata) {
        ondata(data);
    }
}

void SIPUAWebSocket::reportClose(int code, const std::string& reason) {
    logger_.d("WebSocket " + url_ + " closed");
    if (ondisconnect) {
        ondisconnect(*this, false, code, reason);
    }
}

}  // namespace ortane
