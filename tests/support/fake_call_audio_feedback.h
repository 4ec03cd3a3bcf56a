#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "lib/features/voice/application/call_audio_feedback.h"

namespace nembra::testing {

// Call tones that record what was asked: "startRingtone", "stopRingtone", "dtmf 5",
// "hangupTone", "dispose". `failRunning` makes every request fail while it runs; `failAtOnce`
// makes every request throw before it starts.
class FakeCallAudioFeedback final : public CallAudioFeedback {
public:
    QStringList requests;
    bool failRunning = false;
    bool failAtOnce = false;

    qsizetype count(const QString& request) const { return requests.count(request); }

    QCoro::Task<> startRingtone() override { return record(QStringLiteral("startRingtone")); }
    QCoro::Task<> stopRingtone() override { return record(QStringLiteral("stopRingtone")); }
    QCoro::Task<> playDtmfTone(QString key) override {
        return record(QStringLiteral("dtmf ") + key);
    }
    QCoro::Task<> playHangupTone() override { return record(QStringLiteral("hangupTone")); }
    QCoro::Task<> dispose() override { return record(QStringLiteral("dispose")); }

private:
    QCoro::Task<> record(QString request) {
        if (failAtOnce) {
            throw std::runtime_error("no audio device");
        }
        requests.append(request);
        return run();
    }
    QCoro::Task<> run() {
        if (failRunning) {
            throw std::runtime_error("playback failed");
        }
        co_return;
    }
};

}  // namespace nembra::testing
