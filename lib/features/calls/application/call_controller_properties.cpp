// The QML forms of what the call controller shows: records as maps, enumerations by name.
#include "lib/features/calls/application/call_controller.h"

namespace nembra {
namespace {

// These strings are what the views compare against. The active case leaves the switch and shares
// the final return, so the function has a result on every path, and a value outside the
// enumeration also reads as "active".
QString phaseName(CallPhase phase) {
    switch (phase) {
        case CallPhase::incoming:
            return QStringLiteral("incoming");
        case CallPhase::dialing:
            return QStringLiteral("dialing");
        case CallPhase::active:
            break;
    }
    return QStringLiteral("active");
}

// Without a session the map is empty rather than filled with blanks, so a view that reads a key
// then gets undefined. The keys must stay in step with the views, as nothing checks them at
// compile time.
QVariantMap mapOf(const std::optional<CallSession>& session) {
    if (!session) {
        return {};
    }
    return {
        {QStringLiteral("name"), session->name()},
        {QStringLiteral("number"), session->number()},
        {QStringLiteral("initials"), session->initials()},
        {QStringLiteral("direction"), session->direction() == CallDirection::incoming
                                          ? QStringLiteral("incoming")
                                          : QStringLiteral("outgoing")},
        {QStringLiteral("phase"), phaseName(session->phase())},
        {QStringLiteral("contactContext"), session->contactContext()},
        {QStringLiteral("contactEmail"), session->contactEmail()},
        {QStringLiteral("contactSource"), session->contactSource()},
        {QStringLiteral("isMuted"), session->isMuted()},
        {QStringLiteral("isHeld"), session->isHeld()},
        {QStringLiteral("isSpeaker"), session->isSpeaker()},
        {QStringLiteral("isVideo"), session->isVideo()},
        {QStringLiteral("isCameraEnabled"), session->isCameraEnabled()},
        {QStringLiteral("isScreenSharing"), session->isScreenSharing()},
    };
}

}  // namespace

// Goes through session() and not session_, so the map carries the caller's identity as known at
// this read.
QVariantMap CallController::sessionMap() const {
    return mapOf(session());
}

QVariantMap CallController::consultTransferSessionMap() const {
    return mapOf(consultTransferSession());
}

QVariantMap CallController::primaryTransferSessionMap() const {
    return mapOf(primaryTransferSession());
}

// Read straight from the three-way control; no copy is kept that could fall behind.
QString CallController::conferencePhaseName() const {
    return threeWayPhaseName(threeWay_.phase());
}

QString CallController::transferModeName() const {
    if (!transferMode_) {
        return {};
    }
    return *transferMode_ == CallTransferMode::blind ? QStringLiteral("blind")
                                                     : QStringLiteral("warm");
}

// Indexed by the enumerator's number, so the order must match VoiceTransferPhase exactly:
// "completing" is at index 5. An enumerator added in the middle shifts the names after it unless
// the list changes too.
QString CallController::transferPhaseName() const {
    static const QStringList names{
        QStringLiteral("idle"),
        QStringLiteral("holdingPrimary"),
        QStringLiteral("dialingConsult"),
        QStringLiteral("consultRinging"),
        QStringLiteral("consultConnected"),
        QStringLiteral("completing"),
        QStringLiteral("failed"),
    };
    // value() gives an empty string for an index past the end, where operator[] would be out of
    // bounds.
    return names.value(static_cast<int>(transferPhase_));
}

QString CallController::activeTransferLegName() const {
    if (!activeTransferLeg_) {
        return {};
    }
    return *activeTransferLeg_ == VoiceTransferLeg::primary ? QStringLiteral("primary")
                                                            : QStringLiteral("consult");
}

}  // namespace nembra
