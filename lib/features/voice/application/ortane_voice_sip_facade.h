/*
 * Declares a class that faces both ways: publicly it is the interface the voice service calls, and
 * privately it is the listener registered with the stack's helper, so other code cannot pass it
 * off as one. It owns the helper and keeps the state that lasts between events: listeners, call
 * handles and subscriptions.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/features/voice/application/voice_sip_facade.h"
#include "ortane/api/sip_ua_helper.h"

namespace ortane {
class CallSessionFactory;
class Logger;
class MediaEngine;
class UaSubscriber;
}  // namespace ortane

namespace nembra {

// The voice service's facade on the SIP stack's own SIPUAHelper: calls through the media
// engine, dialog-event subscriptions for presence.
class OrtaneVoiceSipFacade final : public VoiceSipFacade, private ortane::SipUaHelperListener {
public:
    OrtaneVoiceSipFacade(std::unique_ptr<ortane::Logger> logger, ortane::SipStackServices services,
                         ortane::MediaEngine& media);
    ~OrtaneVoiceSipFacade() override;

    void start(const ortane::UaSettings& settings) override;
    void stop() override;
    bool hasUserAgent() const override;
    bool userAgentRegistered() const override;
    void unregister(UnregisterDone done) override;
    bool registered() const override { return helper_.registered(); }
    bool connecting() const override { return helper_.connecting(); }
    bool connected() const override { return helper_.connected(); }
    bool call(std::string_view target, ortane::PlaceCallOptions options) override;
    ortane::CallOptions callOptions(bool voiceOnly) override;
    void subscribe(std::string_view target) override;
    void addListener(VoiceSipListener& listener) override;
    void removeListener(VoiceSipListener& listener) override;

    // Gives direct access to the helper this facade drives; the reference is valid as long as the
    // facade lives.
    ortane::SIPUAHelper& helper() { return helper_; }

private:
    // Defined in the source file; listeners see it as a VoiceSipCall.
    class CallHandle;

    void callStateChanged(const std::shared_ptr<ortane::Call>& call,
                          const ortane::CallState& state) override;
    void transportStateChanged(const ortane::TransportState& state) override;
    void registrationStateChanged(const ortane::RegistrationState& state) override;
    void onNewNotify(const ortane::Notify& notify) override;
    void onNewReinvite(const ortane::EventReInvite& event) override;

    // Its definition is in the source file, which works because the overrides that use it are
    // there too.
    template <typename Deliver>
    void deliver(Deliver deliver);

    ortane::SIPUAHelper helper_;
    std::vector<VoiceSipListener*> listeners_;
    // Keyed by the call's address. Each handle owns its call, so an address cannot be reused by
    // another call while its entry exists.
    std::map<const ortane::Call*, std::shared_ptr<CallHandle>> calls_;
    // One subscription per target: a new one ends the one it replaces.
    std::map<std::string, std::shared_ptr<ortane::UaSubscriber>, std::less<>> subscriptions_;
};

}  // namespace nembra
