/*
 * Adapts the three-way controller to the interface the conference panel uses. Each getter reads
 * the controller at the time of the call, so no state is copied here that could go stale. Each
 * request is started on the controller and handed to runDetached() with the log and a label of its
 * own, and the method returns no result.
 */
#include "lib/features/calls/presentation/three_way_conference_flow.h"

#include "lib/features/calls/application/detached_request.h"
#include "lib/features/three_way/application/three_way_controller.h"

namespace nembra {

// Both are kept as references, so the controller and the log must outlive this object.
ThreeWayConferenceFlow::ThreeWayConferenceFlow(ThreeWayController& controller, AppLog& log)
    : controller_(controller), log_(log) {}

ThreeWayPhase ThreeWayConferenceFlow::phase() const {
    return controller_.phase();
}

bool ThreeWayConferenceFlow::working() const {
    return controller_.working();
}

std::optional<QString> ThreeWayConferenceFlow::error() const {
    return controller_.error();
}

std::optional<QString> ThreeWayConferenceFlow::removingParticipant() const {
    return controller_.removingParticipant();
}

std::optional<VoiceCall> ThreeWayConferenceFlow::original() const {
    return controller_.original();
}

std::optional<VoiceCall> ThreeWayConferenceFlow::consultation() const {
    return controller_.consultation();
}

std::optional<ThreeWayOperation> ThreeWayConferenceFlow::operation() const {
    return controller_.operation();
}

// canCancel() and canMerge() only report: cancel() and merge() below forward to the controller
// without asking them first.
bool ThreeWayConferenceFlow::canCancel() const {
    return controller_.canCancel();
}

bool ThreeWayConferenceFlow::canMerge() const {
    return controller_.canMerge();
}

void ThreeWayConferenceFlow::dial(const QString& number, std::optional<QString> name) {
    // The caller gets no outcome back; it reads progress and failure through phase(), working()
    // and error().
    runDetached(controller_.dial(number, std::move(name)), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.dial"));
}

void ThreeWayConferenceFlow::merge() {
    runDetached(controller_.merge(), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.merge"));
}

void ThreeWayConferenceFlow::cancel() {
    runDetached(controller_.cancel(), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.cancel"));
}

void ThreeWayConferenceFlow::endAll() {
    runDetached(controller_.endAll(), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.end_all"));
}

void ThreeWayConferenceFlow::removeParticipant(const ThreeWayParticipant& participant) {
    runDetached(controller_.removeParticipant(participant), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.remove_participant"));
}

void ThreeWayConferenceFlow::retryProvisioning() {
    runDetached(controller_.retryProvisioning(), log_, LogSource::app,
                QStringLiteral("desktop_conference_panel.retry_provisioning"));
}

}  // namespace nembra
