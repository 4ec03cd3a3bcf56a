/*
 * Builds the storage exceptions, copying each Qt message into the UTF-8 std::string that the
 * standard base class returns from what(); engine failures also keep their result code, the other
 * three types only the text.
 */
#include "lib/core/storage/sql_errors.h"

namespace nembra {

SqlError::SqlError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

DatabaseOpenError::DatabaseOpenError(int code, const QString& message, QString engineText)
    : SqlError(code, message), engineText_(std::move(engineText)) {}

DatabaseStateError::DatabaseStateError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

SchemaViolationError::SchemaViolationError(const QString& message)
    : std::invalid_argument(message.toStdString()) {}

RowMappingError::RowMappingError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

}  // namespace nembra
