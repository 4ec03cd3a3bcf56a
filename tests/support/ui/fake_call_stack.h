#pragma once

#include <QObject>
#include <memory>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/presentation/call_view_model.h"
#include "lib/features/calls/presentation/conference_panel_model.h"
#include "lib/features/calls/presentation/idle_dialer_model.h"
#include "lib/features/calls/presentation/transfer_picker_model.h"
#include "support/fake_call_audio_feedback.h"
#include "support/fake_call_notification_service.h"
#include "support/fake_caller_identity_lookup.h"
#include "support/fake_three_way_call_control.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/ui/fake_conference_flow.h"

namespace nembra::testing {

// A real call controller over fakes of its collaborators on a registered phone, with the call
// view model and the idle dialers the views bind to. The voice service's state is set through
// `voice`, the three-way controller's through `threeWay`.
class FakeCallStack : public QObject {
public:
    FakeCallStack();
    ~FakeCallStack() override;

    // The voice service's current call: "c1" from "Ada Lovelace" at 201.
    void showCall(VoiceCallDirection direction, VoiceCallPhase phase, VoiceState::Changes more = {},
                  bool muted = false);
    void ringIn() { showCall(VoiceCallDirection::incoming, VoiceCallPhase::incoming); }
    void dialOut() { showCall(VoiceCallDirection::outgoing, VoiceCallPhase::connecting); }
    void talk(VoiceState::Changes more = {}) {
        showCall(VoiceCallDirection::outgoing, VoiceCallPhase::active, std::move(more));
    }

    IdleDialerModel& dialer(DialerPresentation presentation);

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeVoiceService voice;
    FakeCallerIdentityLookup identities;
    FakeThreeWayCallControl threeWay;
    std::unique_ptr<CallController> controller;
    std::unique_ptr<CallViewModel> view;
    std::unique_ptr<TransferPickerModel> transfer;
    FakeConferenceFlow flow;
    std::unique_ptr<ConferencePanelModel> conference;
    // Moves both fakes of the three-way flow to `phase` and tells the controller.
    void enterConference(ThreeWayPhase phase);
    QList<DialerCall> started;
    // The dialers' cloud search, when set before a dialer is first asked for.
    DialerCloudSearch* cloudSearch = nullptr;
    QList<Contact> contacts;
    QList<RecentCall> recentCalls;

private:
    std::unique_ptr<IdleDialerModel> headerDialer_;
    std::unique_ptr<IdleDialerModel> keypadDialer_;
};

}  // namespace nembra::testing
