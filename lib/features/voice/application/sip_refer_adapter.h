#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "lib/features/voice/application/sip_refer_result.h"
#include "lib/features/voice/application/sip_replaces_dialog.h"
#include "lib/features/voice/application/voice_sip_facade.h"

namespace nembra {

class AppLog;
class TimerSource;

// Hands a call on by one REFER on its dialog and waits for one outcome. The result always
// comes: accepted (a 2xx NOTIFY), refused (a final non-2xx NOTIFY, an error response, a session
// that cannot transfer, a REFER that could not be sent), or indeterminate when the REFER failed
// without a response, the dialog ended or failed first, or no final report came within 25 s.
// The first outcome wins; later reports change nothing. No state survives a completed send.
class SipReferAdapter {
public:
    static constexpr std::chrono::milliseconds kConfirmationLimit{25'000};

    struct Context {
        TimerSource& timers;
        AppLog& log;
    };

    // The dialog identity of `call`, none unless its Call-ID and both tags are known.
    static std::optional<SipReplacesDialog> replacementDialogFor(const VoiceSipCall& call,
                                                                 AppLog& log);

    // REFERs `call` to `target` (a complete SIP address); with `replaces`, the target is asked
    // to replace that call's dialog.
    [[nodiscard]] static QCoro::Task<SipReferResult> send(
        Context context, std::shared_ptr<VoiceSipCall> call, QString target,
        std::shared_ptr<VoiceSipCall> replaces = nullptr);

    // The status code of a sipfrag status line ("SIP/2.0 200 OK" gives 200), none otherwise.
    static std::optional<int> statusCodeOf(const std::string& statusLine);
};

}  // namespace nembra
