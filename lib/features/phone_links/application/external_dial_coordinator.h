#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/phone_links/application/pending_phone_call.h"
#include "lib/features/phone_links/domain/external_dial_facts.h"

namespace nembra {

class AppDiagnostics;

// Takes the phone links that other programs opened and dials them through the desktop shell
// once the phone can dial, within a minute of their arrival. It refuses what it must (a
// malformed link, a call in progress, a second link while one waits, a link of another phone
// system) with a text for the banner, absorbs repeated deliveries, and keeps at most one link
// waiting. Links are dialled without a confirmation: the user clicked the link.
//
// One per process; everything runs on the event loop. Changes of one turn lead to one
// evaluation.
class ExternalDialCoordinator : public ChangeNotifier {
public:
    // Runs a task on a later turn of the event loop.
    using Defer = std::function<void(std::function<void()>)>;
    using Dial = std::function<void(const QString& number)>;
    using BusyTest = std::function<bool()>;

    static constexpr std::chrono::seconds kWaitTimeout{60};
    static constexpr std::size_t kSeenLimit = 128;
    static constexpr std::chrono::seconds kRepeatWindow{3};

    static inline const QString kBusyRefusal =
        QStringLiteral("Another call is in progress. Finish it before using a phone link.");
    static inline const QString kAlreadyWaiting =
        QStringLiteral("A phone link is already waiting. Cancel it before opening another.");
    static inline const QString kOtherSystem =
        QStringLiteral("This phone link belongs to a different phone system.");
    static inline const QString kCancelledByCall =
        QStringLiteral("Another call is in progress. The pending phone link was cancelled.");

    ExternalDialCoordinator(Clock& clock, TimerSource& timers, AppDiagnostics& journal,
                            Defer defer = {});
    ~ExternalDialCoordinator() override;

    // One inbox entry; an id seen before is ignored.
    void receive(const QString& id, const QString& uri, const QDateTime& receivedAt);
    void updateSession(const ExternalDialFacts& facts);

    // `shell` only names the binding, so that a shell unbinds only itself.
    void bindDialer(const void* shell, Dial dial, BusyTest isBusy);
    void unbindDialer(const void* shell);

    bool canDial() const;
    // Dials the waiting link now, an expired one too, when the phone can dial.
    void callNow();
    void cancel();
    // Evaluates again on a later turn, e.g. when a call has ended.
    void refresh();
    // Shows a text instead of the waiting state (a channel failure, a link the host refused).
    void showMessage(const QString& text);

    const std::optional<PendingPhoneCall>& pending() const { return pending_; }
    const std::optional<QString>& message() const { return message_; }
    bool signedIn() const { return facts_.signedIn; }
    bool registered() const { return facts_.registered; }

    // The banner under every page: its text (empty when it is hidden), whether it offers
    // "Call", and whether its last button reads "Cancel" (else "Dismiss").
    QString bannerText() const;
    bool offersCall() const { return pending_ && pending_->expired; }
    bool offersCancel() const { return pending_.has_value(); }

private:
    void unbind();
    void schedule();
    void evaluate(bool manual);
    bool sessionBusy() const;
    bool isRepeat(const PhoneLink& link) const;
    void rememberSeen(const QString& id);
    bool seenBefore(const QString& id) const;

    Clock& clock_;
    TimerSource& timers_;
    AppDiagnostics& journal_;
    Defer defer_;

    std::deque<QString> seen_;
    std::optional<PendingPhoneCall> pending_;
    std::optional<QString> message_;
    ExternalDialFacts facts_;
    const void* dialer_ = nullptr;
    Dial dial_;
    BusyTest isBusy_;
    std::unique_ptr<TimerHandle> expiry_;
    std::optional<QString> lastFingerprint_;
    QDateTime lastReceived_;
    bool scheduled_ = false;
    Lifetime lifetime_;
};

}  // namespace nembra
