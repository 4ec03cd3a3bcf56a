/*
 * Builds the banner for a call refused before registration, lower-casing the connection label to
 * sit mid-sentence.
 */
#include "lib/features/calls/application/call_texts.h"

namespace nembra::call_texts {

QString callsUnavailable(const QString& connectionLabel) {
    return QStringLiteral("Softphone ") + connectionLabel.toLower() +
           QStringLiteral(". Wait for registration before calling.");
}

}  // namespace nembra::call_texts
