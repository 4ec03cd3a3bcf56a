/*
 * Lets tests drive a queue client without a network. The client connects through the function that
 * factory() returns, and each socket made this way becomes the endpoint's current one. Text the
 * client sends goes to received(), which records it and may reply before send() returns. The push,
 * fail and end methods go the other way, calling the handlers of the current socket and doing
 * nothing when there is none. Sockets and the factory function keep a plain pointer to the
 * endpoint, so the endpoint must outlive them.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <stdexcept>

#include "lib/features/queue/data/queue_socket.h"

namespace nembra::testing {

// The far end of in-memory queue sockets: answers subscribe and ping at once (or not, as a test
// sets it), records what the client sent, and pushes frames, errors and the end of the stream.
class FakeQueueEndpoint {
public:
    // "success", another status to refuse with, or none to stay silent.
    std::optional<QString> subscribeStatus = QStringLiteral("success");
    // Extra members of a refusal.
    QJsonObject refusalExtras;
    bool answerPings = true;
    // The next connects fail with this text.
    std::optional<QString> connectFailure;

    // URLs of all connect attempts, including those that connectFailure then turned into errors.
    QList<QUrl> connects;
    // Parsed client messages in order of arrival; text that is not a JSON object is recorded as an
    // empty object.
    QList<QJsonObject> sent;
    // Counts close() on sockets still attached, so closing twice adds one, and destroying a socket
    // without closing it adds nothing.
    int closes = 0;
    // Every listener a client installed, kept after its socket closed.
    QList<QueueSocket::Listener> listeners;

    QueueSocketFactory factory();

    // Stays true after end() or fail(), until the client closes or destroys the current socket.
    bool isOpen() const { return current_ != nullptr; }
    QList<QJsonObject> sentOf(const QString& action) const {
        QList<QJsonObject> found;
        for (const QJsonObject& message : sent) {
            if (message.value(u"action").toString() == action) {
                found.append(message);
            }
        }
        return found;
    }

    void push(const QJsonObject& message) { deliver(message); }
    void pushText(const QString& text);
    void pushBytes(const QByteArray& bytes);
    void fail(const QString& error);
    void end();
    // A reply to the last subscribe or ping that the endpoint has not answered.
    void answerLastSubscribe(const QString& status);
    // Needs at least one recorded ping, because it takes the request id from the last one.
    void answerLastPing();

private:
    class Socket;
    friend class Socket;

    void deliver(const QJsonObject& message);
    void received(Socket& socket, const QString& text);

    // Not owned. The newest socket replaces an older one here, and detach() resets it to null.
    Socket* current_ = nullptr;
};

class FakeQueueEndpoint::Socket final : public QueueSocket {
public:
    explicit Socket(FakeQueueEndpoint& endpoint) : endpoint_(&endpoint) {
        endpoint.current_ = this;
    }
    ~Socket() override { detach(); }

    void listen(Listener listener) override {
        // Recorded before the move below empties the argument. A listener without a text handler,
        // or one set after closing, is installed but not recorded.
        if (listener.text && endpoint_ != nullptr) {
            endpoint_->listeners.append(listener);
        }
        listener_ = std::move(listener);
    }
    void send(const QString& text) override {
        if (endpoint_ == nullptr) {
            throw std::runtime_error("closed");
        }
        endpoint_->received(*this, text);
    }
    void close() override {
        if (endpoint_ != nullptr) {
            ++endpoint_->closes;
        }
        detach();
    }

    // Copies, so a handler that destroys the socket does not destroy itself mid-call.
    Listener listener() const { return listener_; }

private:
    // Only the current socket may clear current_, so that closing an old socket after a reconnect
    // leaves the new one open. With endpoint_ null, later sends throw and a second detach does
    // nothing.
    void detach() {
        if (endpoint_ != nullptr && endpoint_->current_ == this) {
            endpoint_->current_ = nullptr;
        }
        endpoint_ = nullptr;
    }

    FakeQueueEndpoint* endpoint_;
    Listener listener_;
};

inline QueueSocketFactory FakeQueueEndpoint::factory() {
    return [this](QUrl url) -> QCoro::Task<std::unique_ptr<QueueSocket>> {
        connects.append(url);
        // The text is not consumed, so connects keep failing until the test resets it.
        if (connectFailure) {
            throw std::runtime_error(connectFailure->toStdString());
        }
        co_return std::make_unique<Socket>(*this);
    };
}

inline void FakeQueueEndpoint::received(Socket& socket, const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    sent.append(message);
    const QString action = message.value(u"action").toString();
    const QString id = message.value(u"request_id").toString();
    if (action == u"subscribe" && subscribeStatus) {
        // The fixed members are inserted after the extras and therefore win over extras of the
        // same name.
        QJsonObject reply = refusalExtras;
        reply.insert("action", "reply");
        reply.insert("request_id", id);
        reply.insert("status", *subscribeStatus);
        // A socket that a later connect has replaced is still recorded but gets no reply, since
        // deliver() would hand it to the newer socket.
        if (current_ == &socket) {
            deliver(reply);
        }
    } else if (action == u"ping" && answerPings && current_ == &socket) {
        // A ping with request_id "7" is answered with status left out, request_id "7" and data
        // {"response": "pong"}.
        deliver(
            {{"action", "reply"}, {"request_id", id}, {"data", QJsonObject{{"response", "pong"}}}});
    }
}

inline void FakeQueueEndpoint::deliver(const QJsonObject& message) {
    pushText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

inline void FakeQueueEndpoint::pushText(const QString& text) {
    if (current_ != nullptr) {
        if (auto handler = current_->listener().text) {
            handler(text);
        }
    }
}

inline void FakeQueueEndpoint::pushBytes(const QByteArray& bytes) {
    if (current_ != nullptr) {
        if (auto handler = current_->listener().bytes) {
            handler(bytes);
        }
    }
}

inline void FakeQueueEndpoint::fail(const QString& error) {
    if (current_ != nullptr) {
        if (auto handler = current_->listener().error) {
            handler(error);
        }
    }
}

inline void FakeQueueEndpoint::end() {
    if (current_ != nullptr) {
        if (auto handler = current_->listener().ended) {
            handler();
        }
    }
}

inline void FakeQueueEndpoint::answerLastSubscribe(const QString& status) {
    // Needs at least one recorded subscribe. Unlike the automatic reply, this one carries no
    // refusalExtras.
    const QList<QJsonObject> subscribes = sentOf(QStringLiteral("subscribe"));
    deliver({{"action", "reply"},
             {"request_id", subscribes.last().value(u"request_id")},
             {"status", status}});
}

inline void FakeQueueEndpoint::answerLastPing() {
    const QList<QJsonObject> pings = sentOf(QStringLiteral("ping"));
    deliver({{"action", "reply"},
             {"request_id", pings.last().value(u"request_id")},
             {"data", QJsonObject{{"response", "pong"}}}});
}

}  // namespace nembra::testing
