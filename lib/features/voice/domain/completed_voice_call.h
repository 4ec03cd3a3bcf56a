#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>

#include "lib/features/voice/domain/voice_call_direction.h"
#include "lib/features/voice/domain/voice_call_disposition.h"

namespace nembra {

// A finished call as the voice service reports it for the call history.
class CompletedVoiceCall {
public:
    struct Fields {
        QString id;
        VoiceCallDirection direction = VoiceCallDirection::incoming;
        VoiceCallDisposition disposition = VoiceCallDisposition::incoming;
        QString name;
        QString number;
        // Local time when the voice service reported the end.
        QDateTime endedAt;
        // From the moment the call became active to its end; zero when it never did.
        std::chrono::milliseconds duration{0};

        bool operator==(const Fields&) const = default;
    };

    explicit CompletedVoiceCall(Fields fields);

    const QString& id() const { return fields_.id; }
    VoiceCallDirection direction() const { return fields_.direction; }
    VoiceCallDisposition disposition() const { return fields_.disposition; }
    const QString& name() const { return fields_.name; }
    const QString& number() const { return fields_.number; }
    const QDateTime& endedAt() const { return fields_.endedAt; }
    std::chrono::milliseconds duration() const { return fields_.duration; }

    bool operator==(const CompletedVoiceCall&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
