#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "lib/features/three_way/domain/three_way_transfer_result.h"
#include "lib/features/voice/application/conference_leg.h"
#include "lib/features/voice/domain/voice_call.h"
#include "lib/features/voice/domain/voice_state.h"

namespace nembra {

// The voice service's conference hand-over, as the three-way controller drives it: arm a
// managed conference by holding the original call, consult the added caller, dial the bridge,
// hand legs over to it by REFER, and take the arrangement down again in one of several ways.
class ThreeWayTelephony {
public:
    using ListenerId = int;

    virtual ~ThreeWayTelephony() = default;

    virtual const VoiceState& state() const = 0;
    // The conference bridge leg, none while no bridge leg exists.
    virtual std::optional<VoiceCall> conferenceBridge() const = 0;

    // Called synchronously after every published state, also from inside the operations below.
    virtual ListenerId addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerId id) = 0;

    // Holds the primary call and marks the conference as managed; true when the call is held
    // and still the managed one.
    [[nodiscard]] virtual QCoro::Task<bool> prepareConference() = 0;
    // Places the consultation call; true once it was started.
    [[nodiscard]] virtual QCoro::Task<bool> startConsultTransfer(
        QString target, std::optional<QString> displayName) = 0;
    // Dials the bridge on a third leg; its SIP Call-ID once connected (within 20 s), else none.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> joinConferenceBridge(
        QString bridgeUri) = 0;
    // REFERs the leg to the bridge; refuses at once with "Call unavailable." when the leg or
    // the bridge leg is missing.
    [[nodiscard]] virtual QCoro::Task<ThreeWayTransferResult> referConferenceLeg(
        ConferenceLeg leg, QString bridgeUri) = 0;
    // Forgets the consultation leg, which now belongs to the bridge.
    virtual void releaseTransferredConsultation() = 0;
    // Forgets the primary leg; the bridge leg carries the conference.
    virtual void finishConferenceMerge() = 0;
    // Drops the consultation and bridge legs and resumes the original; true when it is back.
    [[nodiscard]] virtual QCoro::Task<bool> restoreConferenceOriginal() = 0;
    // Drops the bridge leg and keeps the one remaining leg as an ordinary call.
    virtual void preserveConferenceSurvivor() = 0;
    // Drops the bridge leg only.
    virtual void abandonConferenceBridge() = 0;
    // Hangs up every leg of the conference.
    virtual void endConference() = 0;
};

}  // namespace nembra
