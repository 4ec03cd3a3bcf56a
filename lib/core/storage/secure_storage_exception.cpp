#include "lib/core/storage/secure_storage_exception.h"

namespace nembra {

SecureStorageException::SecureStorageException(QString operation, QString code)
    : operation_(std::move(operation)),
      code_(std::move(code)),
      text_(QStringLiteral("Secure storage could not %1 (code %2).")
                .arg(operation_, code_)
                .toStdString()) {}

}  // namespace nembra
