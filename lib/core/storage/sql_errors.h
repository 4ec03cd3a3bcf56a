#pragma once

#include <QString>
#include <stdexcept>

namespace nembra {

// A failure reported by the SQLite engine, with its extended result code.
class SqlError : public std::runtime_error {
public:
    SqlError(int code, const QString& message);

    int code() const { return code_; }
    // The primary result code (the low byte of the extended one).
    int primaryCode() const { return code_ & 0xff; }

private:
    int code_;
};

// The file does not open with the key given, or is not a database at all (SQLITE_NOTADB). The
// composition root answers it by moving the file aside and starting afresh.
class DatabaseNotReadableError : public SqlError {
public:
    using SqlError::SqlError;
};

// The file could not be opened or first read for a reason of the machine (a folder that cannot
// be written, a full disk, a file in use). Its text says so in the user's words; the engine's
// own text stays in `engineText`.
class DatabaseOpenError : public SqlError {
public:
    DatabaseOpenError(int code, const QString& message, QString engineText);

    const QString& engineText() const { return engineText_; }

private:
    QString engineText_;
};

// The database cannot be used in its present state: no key, no page encryption, closed.
class DatabaseStateError : public std::runtime_error {
public:
    explicit DatabaseStateError(const QString& message);
};

// A write refused before any SQL ran, because it breaks the table's NULL rules or leaves out a
// required column.
class SchemaViolationError : public std::invalid_argument {
public:
    explicit SchemaViolationError(const QString& message);
};

// A result row that cannot be turned into a record: a NOT NULL column is NULL or absent, or a
// value has the wrong type.
class RowMappingError : public std::runtime_error {
public:
    explicit RowMappingError(const QString& message);
};

}  // namespace nembra
