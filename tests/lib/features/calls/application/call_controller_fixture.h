/*
 * Gives the call controller tests a common base: builders for voice calls, and a fixture that runs
 * the real controller over fakes and manual time. Tests change the voice or three-way state, which
 * the controller follows, and then read the controller, the requests recorded by the fakes and the
 * log. The controller is built at the first `controller()` call, so state set before that is its
 * starting state and state set later arrives as a change.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/calls/application/call_controller.h"
#include "support/fake_call_audio_feedback.h"
#include "support/fake_call_notification_service.h"
#include "support/fake_caller_identity_lookup.h"
#include "support/fake_three_way_call_control.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/qt_test_application.h"

namespace nembra::testing {

using namespace std::chrono_literals;

// Derives `isHeld` from the phase, so the two cannot disagree: `held` gives true, any other phase
// false.
inline VoiceCall voiceCall(const QString& id, VoiceCallDirection direction, VoiceCallPhase phase,
                           const QString& number = QStringLiteral("201"),
                           const QString& name = QStringLiteral("Ada"),
                           std::optional<QDateTime> startedAt = std::nullopt) {
    return VoiceCall({.id = id,
                      .direction = direction,
                      .phase = phase,
                      .number = number,
                      .name = name,
                      .isHeld = phase == VoiceCallPhase::held,
                      .startedAt = startedAt});
}

inline VoiceCall ringingIn(const QString& id, const QString& number = QStringLiteral("201"),
                           const QString& name = QStringLiteral("Ada")) {
    return voiceCall(id, VoiceCallDirection::incoming, VoiceCallPhase::incoming, number, name);
}

// Carries no start time, so a duration can only be counted from when the controller sees the call.
inline VoiceCall activeCall(const QString& id, const QString& number = QStringLiteral("201"),
                            const QString& name = QStringLiteral("Ada")) {
    return voiceCall(id, VoiceCallDirection::outgoing, VoiceCallPhase::active, number, name);
}

// A registered phone, the call controller over fakes of all its collaborators, and the log with
// detailed capture on, so debug lines can be read.
class CallControllerTest : public ::testing::Test {
protected:
    CallControllerTest() {
        ensureCoreApplication();
        log.setCapture({.enabled = true, .level = LogSeverity::debug});
        voice.change({.registration = VoiceRegistrationPhase::registered,
                      .transport = VoiceTransportPhase::connected});
    }

    // Built on first use, so a test can set up the voice state the controller starts with.
    CallController& controller() {
        // After a test resets `controller_`, the next call builds a new controller with new
        // feedback and notification fakes, and both raw pointers move to those.
        if (!controller_) {
            auto ownedFeedback = std::make_unique<FakeCallAudioFeedback>();
            auto ownedNotifications = std::make_unique<FakeCallNotificationService>();
            // The raw pointers are taken before ownership moves into the services. They are null
            // until the controller is first built and must not be used once it is destroyed.
            feedback = ownedFeedback.get();
            notifications = ownedNotifications.get();
            controller_ = std::make_unique<CallController>(CallControllerServices{
                .voice = voice,
                .identities = identitySource ? *identitySource : identities,
                .threeWay = threeWay,
                .feedback = std::move(ownedFeedback),
                .notifications = std::move(ownedNotifications),
                .clock = time,
                .timers = time,
                .log = log,
            });
            // Connected after construction, so signals sent by the constructor are not counted.
            QObject::connect(controller_.get(), &CallController::changed, [this] { ++changes; });
        }
        return *controller_;
    }

    // Puts the call and the other changes into one state change, so the controller never sees one
    // without the other. A `currentCall` already set in `more` is overwritten.
    void publish(const VoiceCall& call, VoiceState::Changes more = {}) {
        more.currentCall = call;
        voice.change(more);
    }
    // Clears all three call slots at once. The error is either set or cleared: without an argument
    // `clearError` is true, with a text it is false and the text is published.
    void callGone(std::optional<QString> error = std::nullopt) {
        voice.change({.error = error,
                      .clearCurrentCall = true,
                      .clearPrimaryCall = true,
                      .clearConsultCall = true,
                      .clearError = !error.has_value()});
    }
    // An active outgoing call on show.
    void inCall(const QString& id = QStringLiteral("c1")) {
        // Built first, so the call reaches the controller as a change and not as its starting
        // state.
        controller();
        publish(activeCall(id));
    }
    // Needs a session on show.
    CallPhase shownPhase() { return controller().session().value().phase(); }

    // An empty `operation` matches entries of any operation.
    bool logged(const QString& message, const QString& operation = {}) {
        for (const auto& entry : log.entries()) {
            if (entry.message().contains(message) &&
                (operation.isEmpty() || entry.operation() == operation)) {
                return true;
            }
        }
        return false;
    }

    // Order matters: the log refers to the time and the redactor, and `controller_` comes last so
    // that it is destroyed before the fakes it refers to.
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeVoiceService voice;
    FakeCallerIdentityLookup identities;
    // Another resolver to build the controller with, instead of `identities`.
    CallerIdentityLookup* identitySource = nullptr;
    FakeThreeWayCallControl threeWay;
    FakeCallAudioFeedback* feedback = nullptr;
    FakeCallNotificationService* notifications = nullptr;
    int changes = 0;
    std::unique_ptr<CallController> controller_;
};

}  // namespace nembra::testing
