/*
 * Words a keychain refusal once, at construction, so that what() only hands out a pointer to
 * finished text.
 */
#include "lib/core/storage/keychain_store.h"

namespace nembra {

QString keychainActionName(KeychainAction action) {
    switch (action) {
        case KeychainAction::read:
            return QStringLiteral("read");
        case KeychainAction::write:
            return QStringLiteral("write");
        case KeychainAction::remove:
            return QStringLiteral("delete");
    }
    return QStringLiteral("unknown");
}

// text_ is declared last and so initialised last; it must read the members, since the parameters
// have been moved from by then.
KeychainFailure::KeychainFailure(KeychainAction action, QString code, QString message,
                                 bool serviceMissing)
    : action_(action),
      code_(std::move(code)),
      message_(std::move(message)),
      serviceMissing_(serviceMissing),
      text_(QStringLiteral("Keychain %1 failed (code %2): %3")
                .arg(keychainActionName(action_), code_, message_)
                .toStdString()) {}

}  // namespace nembra
