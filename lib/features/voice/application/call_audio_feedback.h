#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace nembra {

// The sounds of the call controller: the ring tone of an incoming call, the local echo of a
// DTMF key and the hang-up tone.
class CallAudioFeedback {
public:
    virtual ~CallAudioFeedback() = default;

    [[nodiscard]] virtual QCoro::Task<> startRingtone() = 0;
    [[nodiscard]] virtual QCoro::Task<> stopRingtone() = 0;
    [[nodiscard]] virtual QCoro::Task<> playDtmfTone(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<> playHangupTone() = 0;
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;
};

}  // namespace nembra
