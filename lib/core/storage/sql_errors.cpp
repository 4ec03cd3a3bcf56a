#include "lib/core/storage/sql_errors.h"

namespace nembra {

SqlError::SqlError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

DatabaseStateError::DatabaseStateError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

SchemaViolationError::SchemaViolationError(const QString& message)
    : std::invalid_argument(message.toStdString()) {}

RowMappingError::RowMappingError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

}  // namespace nembra
