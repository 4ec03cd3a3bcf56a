#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "lib/features/voice/domain/media_stream.h"
#include "lib/features/voice/domain/voice_call_direction.h"
#include "lib/features/voice/domain/voice_call_phase.h"

namespace nembra {

// One call leg as the voice service publishes it. Calls are audio only: the video, camera,
// screen-sharing and presentation fields are fixed; only whether the far end offered video is
// recorded.
class VoiceCall {
public:
    struct Fields {
        // The call's id in the SIP stack; incoming-call actions refer to it.
        QString id;
        VoiceCallDirection direction = VoiceCallDirection::outgoing;
        VoiceCallPhase phase = VoiceCallPhase::connecting;
        // The other party's number; empty when none is known.
        QString number;
        // The other party's name, trimmed.
        QString name;
        QString initials;
        bool isMuted = false;
        bool isHeld = false;
        // The other party's session description offered a video media section.
        bool hasRemoteVideo = false;
        // Local time when the call became active.
        std::optional<QDateTime> startedAt;
        MediaStreamHandle localStream;
        MediaStreamHandle remoteStream;

        bool operator==(const Fields&) const = default;
    };

    // No clear flags: a stream or start time, once set, stays until a new leg is built.
    struct Changes {
        std::optional<VoiceCallPhase> phase;
        std::optional<bool> isMuted;
        std::optional<bool> isHeld;
        std::optional<bool> hasRemoteVideo;
        std::optional<QDateTime> startedAt;
        std::optional<MediaStreamHandle> localStream;
        std::optional<MediaStreamHandle> remoteStream;
    };

    explicit VoiceCall(Fields fields);

    const QString& id() const { return fields_.id; }
    VoiceCallDirection direction() const { return fields_.direction; }
    VoiceCallPhase phase() const { return fields_.phase; }
    const QString& number() const { return fields_.number; }
    const QString& name() const { return fields_.name; }
    const QString& initials() const { return fields_.initials; }
    bool isMuted() const { return fields_.isMuted; }
    bool isHeld() const { return fields_.isHeld; }
    bool isVideo() const { return false; }
    bool isCameraEnabled() const { return true; }
    bool isScreenSharing() const { return false; }
    bool hasRemoteVideo() const { return fields_.hasRemoteVideo; }
    const std::optional<QDateTime>& startedAt() const { return fields_.startedAt; }
    const MediaStreamHandle& localStream() const { return fields_.localStream; }
    const MediaStreamHandle& remoteStream() const { return fields_.remoteStream; }
    MediaStreamHandle presentationStream() const { return nullptr; }

    VoiceCall copyWith(const Changes& changes) const;

    bool operator==(const VoiceCall&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
