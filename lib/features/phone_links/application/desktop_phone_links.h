#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "lib/core/async/lifetime.h"
#include "lib/core/platform/channel_messenger.h"
#include "lib/core/platform/method_channel.h"

namespace nembra {

class ExternalDialCoordinator;
class MethodReply;

// Drains the host's inbox of phone links into the coordinator: on start and whenever the host
// says "available", it fetches the waiting entries ("getPending"), hands each well-formed one
// to the coordinator and acknowledges what it took, so the host drops them. A drain asked for
// while one runs makes that drain pass once more. Links the host itself refused arrive as
// "dropped" with the text to show.
class DesktopPhoneLinks {
public:
    static inline const QString kUnavailable =
        QStringLiteral("Phone links are temporarily unavailable. Reopen the link to try again.");

    DesktopPhoneLinks(ExternalDialCoordinator& coordinator, ChannelMessenger messenger);
    ~DesktopPhoneLinks();

    DesktopPhoneLinks(const DesktopPhoneLinks&) = delete;
    DesktopPhoneLinks& operator=(const DesktopPhoneLinks&) = delete;

    // Installs the handler for the host's calls, then drains once.
    [[nodiscard]] QCoro::Task<> initialize();
    [[nodiscard]] QCoro::Task<> drain();

    bool isDraining() const { return draining_; }

private:
    // Ends the drain: a platform error or a missing host ends it quietly.
    struct Stop {};

    [[nodiscard]] QCoro::Task<> pass();
    [[nodiscard]] QCoro::Task<MethodReply> call(const QString& method, ChannelValue argument);
    void throwOnFailure(const MethodReply& reply);

    ExternalDialCoordinator& coordinator_;
    MethodChannel channel_;
    bool draining_ = false;
    bool again_ = false;
    Lifetime lifetime_;
};

}  // namespace nembra
