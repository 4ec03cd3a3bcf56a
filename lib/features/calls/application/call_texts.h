#pragma once

#include <QString>

namespace nembra::call_texts {

// The banner and transfer texts the call controller writes itself. Where the voice service
// gives its own text for a failure, that text is shown instead.
inline const QString kCallNotStarted = QStringLiteral("The call could not be started.");
inline const QString kCallNotStartedPrefix = QStringLiteral("The call could not be started: ");
inline const QString kCallTimedOut =
    QStringLiteral("The call timed out before it could be established.");
inline const QString kWarmTransferNeedsCaller =
    QStringLiteral("The caller must be connected before starting a warm transfer.");
inline const QString kBlindTransferFailed = QStringLiteral("Blind transfer failed.");
inline const QString kConsultNotStarted = QStringLiteral("The consult call could not be started.");
inline const QString kWarmTransferFailed = QStringLiteral("Warm transfer failed.");
// Shown while a transfer is handed over and no name is known.
inline const QString kTransferDestination = QStringLiteral("destination");

// "Softphone offline. Wait for registration before calling."
QString callsUnavailable(const QString& connectionLabel);

}  // namespace nembra::call_texts
