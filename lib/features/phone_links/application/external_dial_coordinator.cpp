/*
 * Decides when a phone link from outside is dialled, and what the banner says until then.
 * receive() filters a link and stores it as pending_; new session facts, a new dialer or a text
 * change the state and call schedule(), which folds the changes of one turn into a single
 * evaluate(). That method dials, cancels or expires the waiting link and arms the expiry timer.
 * callNow() evaluates at once, and cancel() clears the state and notifies directly.
 */
#include "lib/features/phone_links/application/external_dial_coordinator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "lib/core/diagnostics/app_diagnostics.h"

namespace nembra {

namespace {

void postToEventLoop(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

ExternalDialCoordinator::ExternalDialCoordinator(Clock& clock, TimerSource& timers,
                                                 AppDiagnostics& journal, Defer defer)
    : clock_(clock),
      timers_(timers),
      journal_(journal),
      defer_(defer ? std::move(defer) : Defer(postToEventLoop)) {}

ExternalDialCoordinator::~ExternalDialCoordinator() {
    lifetime_.end();
}

void ExternalDialCoordinator::receive(const QString& id, const QString& uri,
                                      const QDateTime& receivedAt) {
    if (seenBefore(id)) {
        return;
    }
    // Remembered before parsing, so that a second delivery of a malformed link does not bring its
    // refusal back.
    rememberSeen(id);
    journal_.record(DiagnosticEvent::phoneLink, {.result = DiagnosticResult::started});
    std::optional<PhoneLink> link;
    try {
        link = PhoneLink::parse(uri);
    } catch (const PhoneLinkFormatError& refused) {
        message_ = refused.message();
        journal_.record(DiagnosticEvent::phoneLink, {.result = DiagnosticResult::failed});
        schedule();
        return;
    }
    if (isRepeat(*link)) {
        return;
    }
    // A repeat returns before this point, so the window runs from the last delivery that was not
    // one. With the same link at 0, 2 and 4 seconds, the second is absorbed and the third counts
    // as new.
    const QDateTime now = clock_.now();
    lastFingerprint_ = link->fingerprint();
    lastReceived_ = now;
    if (sessionBusy()) {
        message_ = kBusyRefusal;
    } else if (pending_) {
        message_ = kAlreadyWaiting;
    } else {
        // A time ahead of the clock must not lengthen the wait. A link received at 12:00:00 and
        // handled at 12:00:45 has 15 seconds left; one stamped 12:02:00 but handled at 12:00:00
        // expires at 12:01:00.
        const QDateTime start = receivedAt > now ? now : receivedAt;
        pending_ = PendingPhoneCall{*link, start.addSecs(kWaitTimeout.count()), false};
        message_.reset();
    }
    schedule();
}

void ExternalDialCoordinator::updateSession(const ExternalDialFacts& facts) {
    // Only leaving a signed-in account drops the link; one opened while signed out survives the
    // sign-in. The shell has to bind its dialer again afterwards.
    if (facts_.signedIn && (!facts.signedIn || facts.account != facts_.account)) {
        pending_.reset();
        message_.reset();
        expiry_.reset();
        unbind();
    }
    facts_ = facts;
    schedule();
}

void ExternalDialCoordinator::bindDialer(const void* shell, Dial dial, BusyTest isBusy) {
    dialer_ = shell;
    dial_ = std::move(dial);
    isBusy_ = std::move(isBusy);
    schedule();
}

void ExternalDialCoordinator::unbindDialer(const void* shell) {
    // A late call from an old shell must not remove the binding of its successor.
    if (shell == dialer_) {
        unbind();
    }
}

void ExternalDialCoordinator::unbind() {
    dialer_ = nullptr;
    dial_ = nullptr;
    isBusy_ = nullptr;
}

bool ExternalDialCoordinator::canDial() const {
    return facts_.signedIn && facts_.registered && dial_ && !sessionBusy();
}

void ExternalDialCoordinator::callNow() {
    if (canDial() && pending_) {
        evaluate(true);
    }
}

void ExternalDialCoordinator::cancel() {
    pending_.reset();
    message_.reset();
    expiry_.reset();
    notifyListeners();
}

void ExternalDialCoordinator::refresh() {
    schedule();
}

void ExternalDialCoordinator::showMessage(const QString& text) {
    message_ = text;
    schedule();
}

QString ExternalDialCoordinator::bannerText() const {
    if (message_) {
        return *message_;
    }
    if (!pending_) {
        return {};
    }
    QString state;
    if (pending_->expired) {
        state = QStringLiteral("Automatic dialing expired. Select Call when ready.");
    } else if (facts_.signedIn) {
        state = QStringLiteral("Waiting for the phone to connect…");
    } else {
        state = QStringLiteral("Sign in to call.");
    }
    return pending_->link.number + QStringLiteral(" — ") + state;
}

void ExternalDialCoordinator::schedule() {
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    defer_([this, alive = lifetime_.guard()] {
        if (!alive) {
            return;
        }
        // Cleared before evaluating, so that a change made by a listener or the dialer schedules
        // another evaluation.
        scheduled_ = false;
        evaluate(false);
    });
}

void ExternalDialCoordinator::evaluate(bool manual) {
    expiry_.reset();
    if (pending_) {
        const QDateTime now = clock_.now();
        pending_->expired = now >= pending_->deadline;
        const std::optional<QString>& context = pending_->link.context;
        // parse() has lowered the context, so the realm is lowered to match. A signed-in session
        // without a realm counts as a different system.
        if (facts_.signedIn && context && (!facts_.realm || *context != facts_.realm->toLower())) {
            pending_.reset();
            message_ = kOtherSystem;
            notifyListeners();
            return;
        }
        if (sessionBusy()) {
            pending_.reset();
            message_ = kCancelledByCall;
        } else if (canDial() && (manual || !pending_->expired)) {
            const QString number = pending_->link.number;
            pending_.reset();
            message_.reset();
            // The state is cleared and the function copied first, because dialling may call back
            // into this object and unbind the dialer.
            const Dial dial = dial_;
            dial(number);
            journal_.record(DiagnosticEvent::phoneLink, {.result = DiagnosticResult::succeeded});
        } else if (!pending_->expired) {
            const auto left = std::chrono::milliseconds(now.msecsTo(pending_->deadline));
            // The timer only schedules; the evaluation that follows finds the deadline reached and
            // marks the link expired.
            expiry_ = timers_.singleShot(left, [this] { schedule(); });
        }
    }
    notifyListeners();
}

bool ExternalDialCoordinator::sessionBusy() const {
    return facts_.busy || (isBusy_ && isBusy_());
}

bool ExternalDialCoordinator::isRepeat(const PhoneLink& link) const {
    return lastFingerprint_ == link.fingerprint() && lastReceived_.isValid() &&
           lastReceived_.msecsTo(clock_.now()) < std::chrono::milliseconds(kRepeatWindow).count();
}

void ExternalDialCoordinator::rememberSeen(const QString& id) {
    seen_.push_back(id);
    // With 128 ids held, the next one pushes out the oldest, which would then be accepted again.
    if (seen_.size() > kSeenLimit) {
        seen_.pop_front();
    }
}

bool ExternalDialCoordinator::seenBefore(const QString& id) const {
    return std::find(seen_.begin(), seen_.end(), id) != seen_.end();
}

}  // namespace nembra
