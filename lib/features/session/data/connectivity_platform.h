#pragma once

#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

namespace nembra {

// The platform's view of the machine's connections, as lists of connection kinds ("wifi",
// "ethernet", "mobile", "other", or "none" alone when there is no connection).
class ConnectivityPlatform {
public:
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    using Kinds = QStringList;

    virtual ~ConnectivityPlatform() = default;

    // Reports every change until the subscription is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Subscription> watch(
        std::function<void(const Kinds&)> onChange,
        std::function<void(std::exception_ptr)> onError) = 0;

    // Answers once, later on the event loop, with the current kinds or a failure.
    virtual void probe(std::function<void(const Kinds&)> onAnswer,
                       std::function<void(std::exception_ptr)> onFailure) = 0;
};

}  // namespace nembra
