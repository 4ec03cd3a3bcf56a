/*
 * Turns show, update and dismiss requests into steps on a serial queue, which drive the host panel
 * first and the desktop notification second. A show runs the preparation again, which installs the
 * panel handler, initializes the notifications and asks for permission, skipping whatever has
 * already succeeded. Answers and declines from the panel and from the notification meet in
 * publish(), which passes them to the action listeners until disposal. The current call id changes
 * when a request is made, not when its step runs, so a waiting step can tell that its call was
 * replaced or dismissed.
 */
#include "lib/features/voice/application/local_call_notification_service.h"

#include <stdexcept>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/platform/host_channel_names.h"
#include "lib/features/voice/application/call_notification_wire_format.h"

namespace nembra {
namespace {

using Format = CallNotificationWireFormat;

// The host's panel turned a call down, or had no handler for it.
class PanelCallError : public std::runtime_error {
public:
    PanelCallError(const QString& method, const MethodReply& reply)
        : std::runtime_error(QStringLiteral("The incoming-call panel refused \"%1\": %2")
                                 .arg(method, reply.debugText())
                                 .toStdString()) {}
};

ChannelValue panelArguments(const QString& callId, const QString& callerName,
                            const QString& callerNumber) {
    return ChannelValue::Map{{QStringLiteral("callId"), callId},
                             {QStringLiteral("callerName"), Format::callerName(callerName)},
                             {QStringLiteral("callerNumber"), callerNumber}};
}

}  // namespace

LocalCallNotificationService::LocalCallNotificationService(AppLog& log,
                                                           DesktopNotifications& notifications,
                                                           ChannelMessenger hostMessenger)
    : log_(log),
      notifications_(notifications),
      panelChannel_(std::move(hostMessenger), HostChannelNames::incomingCallPanel) {}

LocalCallNotificationService::~LocalCallNotificationService() = default;

QCoro::Task<> LocalCallNotificationService::initialize() {
    return enqueue([this] { return prepare(); });
}

QCoro::Task<> LocalCallNotificationService::showIncomingCall(QString callId, QString callerName,
                                                             QString callerNumber) {
    if (!disposed_) {
        // Set before the step is queued: if a show for call A is still waiting when one for call B
        // arrives, the id is already B, and A's step stops at its check below without touching the
        // panel.
        currentCallId_ = callId;
    }
    return enqueue([this, callId, callerName, callerNumber]() -> QCoro::Task<> {
        co_await prepare();
        // The preparation may suspend, for instance on the permission request, and the call can be
        // dismissed or replaced meanwhile.
        if (!isCurrent(callId)) {
            co_return;
        }
        // A refusal by the panel throws here, so a failed show posts no notification.
        co_await callPanel(QStringLiteral("show"),
                           panelArguments(callId, callerName, callerNumber.trimmed()));
        co_await notifications_.post(
            Format::notification(callId, callerName, callerNumber, /*firstPost=*/true));
    });
}

QCoro::Task<> LocalCallNotificationService::updateIncomingCall(QString callId, QString callerName,
                                                               QString callerNumber) {
    return enqueue([this, callId, callerName, callerNumber]() -> QCoro::Task<> {
        // An update neither prepares nor changes the current id; for a call that is not the
        // current one it completes without doing anything.
        if (!isCurrent(callId)) {
            co_return;
        }
        co_await callPanel(QStringLiteral("updateIdentity"),
                           panelArguments(callId, callerName, callerNumber));
        // Asked again because the id may have changed while the panel's reply was awaited; posting
        // regardless would announce a call that is already over.
        if (!isCurrent(callId)) {
            co_return;
        }
        co_await notifications_.post(
            Format::notification(callId, callerName, callerNumber, /*firstPost=*/false));
    });
}

QCoro::Task<> LocalCallNotificationService::dismissIncomingCall() {
    // Cleared at once, so shows and updates still waiting in the queue skip themselves. The queued
    // step then takes down whatever an earlier step has already put up.
    currentCallId_.reset();
    return enqueue([this] { return dismissEverywhere(); });
}

ListenerSubscription LocalCallNotificationService::addActionListener(
    std::function<void(const CallNotificationAction&)> listener) {
    return actions_.add(std::move(listener));
}

QCoro::Task<> LocalCallNotificationService::dispose() {
    if (disposed_) {
        co_return;
    }
    // Set before the first suspension: from here enqueue() accepts no new steps, and isCurrent()
    // is false for those still waiting.
    disposed_ = true;
    currentCallId_.reset();
    try {
        // An empty step at the end of the queue finishes after the steps before it. It goes to the
        // queue directly, since enqueue() would now return without running it.
        co_await operations_.run<void>([]() -> QCoro::Task<> { co_return; });
    } catch (...) {
        // Only the queue's end is awaited here; each step's failure went to its own caller.
    }
    // A failed dismissal is held back so that the handler is still removed and the listeners are
    // still closed, then rethrown to the caller. The flag is cleared after the dismissal because
    // dismissEverywhere() reads it.
    std::exception_ptr failure;
    try {
        co_await dismissEverywhere();
    } catch (...) {
        failure = std::current_exception();
    }
    panelChannel_.removeHandler();
    panelHandlerInstalled_ = false;
    actions_.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// After disposal a request completes quietly instead of failing. Otherwise the caller waits for
// its own step and receives that step's exception.
QCoro::Task<> LocalCallNotificationService::enqueue(std::function<QCoro::Task<>()> step) {
    if (disposed_) {
        co_return;
    }
    co_await operations_.run<void>(std::move(step));
}

bool LocalCallNotificationService::isCurrent(const QString& callId) const {
    // With no current call the optional is empty and equals no id, not even an empty string.
    return !disposed_ && currentCallId_ == callId;
}

// Each part remembers its own success, so this can run before every show. If the initialization
// throws, permission is not requested and the calling step fails.
QCoro::Task<> LocalCallNotificationService::prepare() {
    installPanelHandler();
    co_await ensureInitialized();
    co_await requestPermissionOnce();
}

void LocalCallNotificationService::installPanelHandler() {
    if (panelHandlerInstalled_) {
        return;
    }
    panelChannel_.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
        onPanelCall(call);
        responder.success();
    });
    panelHandlerInstalled_ = true;
}

// Ignores a message whose "callId" is missing or is not text, and any method besides the two
// below. The published action carries the id the panel sent.
void LocalCallNotificationService::onPanelCall(const MethodCall& call) {
    if (disposed_) {
        return;
    }
    const ChannelValue* callId = call.argument.find(QStringLiteral("callId"));
    const QString* text = callId != nullptr ? callId->text() : nullptr;
    if (text == nullptr) {
        return;
    }
    if (call.method == QLatin1String("answer")) {
        publish(CallNotificationAction::create(CallNotificationActionType::answer, *text));
    } else if (call.method == QLatin1String("decline")) {
        publish(CallNotificationAction::create(CallNotificationActionType::decline, *text));
    }
}

void LocalCallNotificationService::publish(const std::optional<CallNotificationAction>& action) {
    if (action && !disposed_) {
        actions_.notify(*action);
    }
}

QCoro::Task<> LocalCallNotificationService::ensureInitialized() {
    if (initialization_) {
        // A copy is awaited because the attempt that owns the record may clear the member while
        // this caller is suspended.
        const AsyncDone recorded = *initialization_;
        co_await recorded;
        co_return;
    }
    AsyncDone record;
    // Stored before the await, so a caller that arrives during the initialization joins this
    // attempt instead of starting a second one.
    initialization_ = record;
    try {
        // The notifications outlive this service, and so may a notification on screen.
        co_await notifications_.initialize(lifetime_.guard().bind(
            [this](const NotificationResponse& response) { publish(Format::decode(response)); }));
    } catch (const std::exception& error) {
        log_.write(
            LogSeverity::warning, LogSource::notifications, QStringLiteral("Operation failed"),
            {.error = error,
             .operation = QStringLiteral("local_call_notification_service._ensureInitialized")});
        // Clears the member just when it still holds this attempt's record. This happens before
        // the record fails, so a waiter that resumes finds the way free for a new attempt.
        if (initialization_ && initialization_->sameAs(record)) {
            initialization_.reset();  // the next preparation tries again
        }
        record.fail(std::current_exception());
        throw;
    }
    record.resolve({});
}

QCoro::Task<> LocalCallNotificationService::requestPermissionOnce() {
    if (permissionRequested_) {
        co_return;
    }
    try {
        co_await notifications_.requestPermission();
        permissionRequested_ = true;
    } catch (const std::exception& error) {
        // Without a notification server the panel still shows; the next preparation asks again.
        log_.write(
            LogSeverity::warning, LogSource::notifications, QStringLiteral("Operation failed"),
            {.error = error,
             .operation = QStringLiteral("local_call_notification_service._requestPermission")});
    }
}

// Turns the channel's callback into something a coroutine can await: the callback holds a copy of
// the outcome that shares its state with the local one. A reply without a value becomes an
// exception.
QCoro::Task<> LocalCallNotificationService::callPanel(QString method, ChannelValue argument) {
    AsyncOutcome<MethodReply> replied;
    panelChannel_.invoke(method, std::move(argument),
                         [replied](const MethodReply& reply) mutable { replied.resolve(reply); });
    const MethodReply reply = co_await replied;
    if (reply.value() == nullptr) {
        throw PanelCallError(method, reply);
    }
}

QCoro::Task<> LocalCallNotificationService::dismissEverywhere() {
    // Each half runs just when it was set up, so a dismissal before any preparation does nothing.
    // A failed initialization has cleared its record, so the removal is skipped then too.
    if (panelHandlerInstalled_) {
        co_await callPanel(QStringLiteral("dismiss"));
    }
    if (initialization_) {
        const AsyncDone recorded = *initialization_;
        co_await recorded;
        co_await notifications_.remove(Format::kNotificationId);
    }
}

}  // namespace nembra
