#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/core/media/gst_media_engine.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/sip/qt_websocket_client.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/base/random_source.h"
#include "ortane/platform/scoped_event_loop.h"
#include "tools/sip_phone/call_scenario.h"
#include "tools/sip_phone/dialog_info_state.h"
#include "tools/sip_phone/event_writer.h"
#include "tools/sip_phone/phone_log.h"
#include "tools/sip_phone/sip_phone_exit_code.h"
#include "tools/sip_phone/sip_phone_options.h"

namespace ortane::tools {

// One run of sip-phone on the real stack: the facade over Qt's event loop and WebSocket, the
// account of the command line, and the scenario the options describe. Every event goes to the
// event writer; the run ends by removing its registration and stopping the stack, and then says
// how it went.
class SipPhone final : public SipUaHelperListener {
public:
    using Finished = std::function<void(SipPhoneExitCode)>;

    // The password must already be read. The stack's log lines go to `log`.
    SipPhone(SipPhoneOptions options, EventWriter& events, std::ostream& log, bool logColors);
    ~SipPhone() override;

    SipPhone(const SipPhone&) = delete;
    SipPhone& operator=(const SipPhone&) = delete;

    // Starts the run on the current Qt event loop; `finished` is called once, on the loop, after
    // the stack has stopped.
    void start(Finished finished);
    // A termination signal: the run ends as failed after removing its registration. A second
    // signal ends it at once.
    void interrupt(std::string_view signalName);

    // SipUaHelperListener
    void callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) override;
    void transportStateChanged(const TransportState& state) override;
    void registrationStateChanged(const RegistrationState& state) override;
    void onNewNotify(const Notify& notify) override;
    void onNewReinvite(const EventReInvite& event) override;

    // How long the removal of the registration and the close of the transport may take when the
    // run ends.
    static constexpr std::int64_t kUnregisterLimitMs = 2000;
    static constexpr std::int64_t kCloseLimitMs = 3000;

private:
    enum class Stage { running, removingRegistration, stoppingStack, done };

    void onRegistered(const RegistrationState& state);
    void onRegistrationFailed(const RegistrationState& state);
    void onTimeout();
    // Calls need the media engine; false, after an error event, when it cannot run here.
    bool prepareCalls();
    void startScenario();
    // Subscribes to the dialog events of --watch; false, after an error event, when it cannot.
    bool startWatching();

    // Ends the run with `code`, after an error event when `error` is given.
    void finish(SipPhoneExitCode code, std::optional<std::string> error = std::nullopt);
    void onRegistrationRemoved(bool removed);
    void stopStack();
    void done();

    SipPhoneOptions options_;
    EventWriter& events_;
    PhoneSecrets secrets_;
    // The media engine's lines, apart from the stack's logger, which goes before the engine.
    Logger mediaLogger_;
    nembra::QtEventLoop loop_;
    nembra::QtWebSocketClientFactory webSockets_{loop_};
    SecureRandomSource random_;
    // Only for runs with a call; it outlives every session of the stack.
    std::unique_ptr<nembra::GstMediaEngine> media_;
    SIPUAHelper helper_;
    std::unique_ptr<CallScenario> call_;
    // The dialog-event subscription of --watch.
    std::shared_ptr<UaSubscriber> watch_;
    // The run's own timers; none fires once the phone is gone.
    ScopedEventLoop timers_{loop_};

    Finished finished_;
    Stage stage_ = Stage::running;
    SipPhoneExitCode exitCode_ = SipPhoneExitCode::completed;
    bool everRegistered_ = false;
    std::optional<std::string> lastTransportError_;
    TimerId stageTimer_ = 0;
};

}  // namespace ortane::tools
