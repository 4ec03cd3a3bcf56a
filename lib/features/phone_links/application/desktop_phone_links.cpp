/*
 * Moves phone links waiting at the host into the coordinator over a method channel. The handler
 * that initialize() installs answers the host's calls, and "available" starts drain(), which lets
 * one run of passes go at a time with draining_ and again_. Failures travel as exceptions:
 * throwOnFailure() raises Stop, call() raises Abandoned, and drain() turns both into a normal
 * return. lifetime_ tells resumed code whether the object still exists.
 */
#include "lib/features/phone_links/application/desktop_phone_links.h"

#include <QDateTime>
#include <QStringList>
#include <stdexcept>

#include "lib/core/async/async_outcome.h"
#include "lib/core/platform/host_channel_names.h"
#include "lib/core/platform/method_reply.h"
#include "lib/core/platform/method_responder.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"

namespace nembra {

namespace {

// The draining object went away while a reply was on its way.
struct Abandoned {};

}  // namespace

DesktopPhoneLinks::DesktopPhoneLinks(ExternalDialCoordinator& coordinator,
                                     ChannelMessenger messenger)
    : coordinator_(coordinator), channel_(std::move(messenger), HostChannelNames::phoneLinks) {}

// Ended before the members are destroyed, so that a handler or a suspended call holding a guard
// can tell that `this` is gone.
DesktopPhoneLinks::~DesktopPhoneLinks() {
    lifetime_.end();
}

QCoro::Task<> DesktopPhoneLinks::initialize() {
    channel_.setHandler([this, alive = lifetime_.guard()](const MethodCall& call,
                                                          const MethodResponder& responder) {
        if (!alive) {
            responder.success();
            return;
        }
        if (call.method == QLatin1String("dropped")) {
            if (const ChannelValue* message = call.argument.find(QStringLiteral("message"));
                message && message->text()) {
                coordinator_.showMessage(*message->text());
            }
            responder.success();
        } else if (call.method == QLatin1String("available")) {
            // The lambda captures nothing: parameters are copied into the coroutine's frame, while
            // captures would die with the temporary closure at the first suspension.
            [](DesktopPhoneLinks* self, MethodResponder responder) -> QCoro::Task<> {
                try {
                    co_await self->drain();
                } catch (...) {
                }
                responder.success();
            }(this, responder);
        } else {
            responder.success();
        }
    });
    co_await drain();
}

QCoro::Task<> DesktopPhoneLinks::drain() {
    if (draining_) {
        again_ = true;
        co_return;
    }
    draining_ = true;
    try {
        do {
            // Cleared before the pass, so that a request arriving during it is still seen by the
            // loop condition.
            again_ = false;
            co_await pass();
        } while (again_);
    } catch (const Stop&) {
    } catch (const Abandoned&) {
        // The members no longer exist here, so draining_ must not be written.
        co_return;
    } catch (...) {
        draining_ = false;
        throw;
    }
    draining_ = false;
}

QCoro::Task<> DesktopPhoneLinks::pass() {
    const MethodReply pending = co_await call(QStringLiteral("getPending"), {});
    throwOnFailure(pending);
    QStringList taken;
    if (const ChannelValue::List* entries = pending.value()->list()) {
        for (const ChannelValue& entry : *entries) {
            const ChannelValue* id = entry.find(QStringLiteral("id"));
            const ChannelValue* uri = entry.find(QStringLiteral("uri"));
            const ChannelValue* receivedAt = entry.find(QStringLiteral("receivedAt"));
            if (!id || !id->text() || !uri || !uri->text() || !receivedAt ||
                !receivedAt->integer()) {
                // A malformed entry is passed over and not acknowledged.
                continue;
            }
            coordinator_.receive(*id->text(), *uri->text(),
                                 QDateTime::fromMSecsSinceEpoch(*receivedAt->integer()));
            // Acknowledged whatever the coordinator made of it: a refused or repeated link is
            // finished with too.
            taken.append(*id->text());
        }
    }
    if (!taken.isEmpty()) {
        ChannelValue::List ids;
        for (const QString& id : taken) {
            ids.emplace_back(id);
        }
        throwOnFailure(co_await call(QStringLiteral("acknowledge"), std::move(ids)));
    }
}

QCoro::Task<MethodReply> DesktopPhoneLinks::call(const QString& method, ChannelValue argument) {
    AsyncOutcome<MethodReply> outcome;
    channel_.invoke(method, std::move(argument),
                    [outcome](const MethodReply& reply) mutable { outcome.resolve(reply); });
    // Taken before the suspension, because lifetime_ itself cannot be read once the object is
    // gone.
    const LifetimeGuard alive = lifetime_.guard();
    // The channel drops replies once this object is gone; nothing then resumes this call.
    MethodReply reply = co_await outcome;
    if (!alive) {
        throw Abandoned{};
    }
    co_return reply;
}

void DesktopPhoneLinks::throwOnFailure(const MethodReply& reply) {
    // Only an error reply puts a text in the banner; a host without the method stops the drain
    // without one.
    if (reply.error()) {
        coordinator_.showMessage(kUnavailable);
        throw Stop{};
    }
    if (reply.isNotImplemented()) {
        throw Stop{};
    }
}

}  // namespace nembra
