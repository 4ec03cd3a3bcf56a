/*
 * Builds the user's text for a failed keychain access, either the general sentence with the code
 * or advice to start a keyring.
 */
#include "lib/core/storage/secure_storage_exception.h"

namespace nembra {

SecureStorageException::SecureStorageException(QString operation, QString code)
    : SecureStorageException(
          operation, code,
          QStringLiteral("Secure storage could not %1 (code %2).").arg(operation, code)) {}

SecureStorageException::SecureStorageException(QString operation, QString code, QString text)
    : operation_(std::move(operation)), code_(std::move(code)), text_(text.toStdString()) {}

SecureStorageException SecureStorageException::keyringMissing(QString operation) {
    const QString text =
        QStringLiteral(
            "Secure storage could not %1 because no keyring service is running on this desktop. "
            "Start your desktop’s keyring (such as GNOME Keyring or KWallet), then try again.")
            .arg(operation);
    // The text is finished before this line, because the move leaves `operation` without a
    // reliable value.
    return {std::move(operation), QStringLiteral("no_keyring"), text};
}

}  // namespace nembra
