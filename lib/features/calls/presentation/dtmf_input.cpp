/*
 * Decides whether a key event is a DTMF digit to take and send, and picks the digit line's text.
 */
#include "lib/features/calls/presentation/dtmf_input.h"

#include "lib/features/calls/domain/call_session_mapping.h"

namespace nembra {

DtmfKeyDecision dtmfKeyDecision(const DtmfKeyEvent& event, bool canControlCall) {
    if (event.modifierHeld || !isDtmfKey(event.text))
        return {};
    // A repeat, a release or a key without call control is still handled, with an empty digit.
    const bool press = !event.autoRepeat && !event.release;
    return {true, press && canControlCall ? event.text : QString()};
}

QString dtmfDigitLine(const QString& digits, bool canControlCall) {
    if (!digits.isEmpty())
        return digits;
    return canControlCall ? QStringLiteral("Click and type 0–9, * or #")
                          : QStringLiteral("Wait for the call to connect");
}

}  // namespace nembra
