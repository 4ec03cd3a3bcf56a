#pragma once

#include <memory>

#include "lib/core/storage/sql_row.h"
#include "lib/core/storage/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nembra {

// One prepared statement. Values reach it only as bound parameters; it can be run many times
// with different ones (a batch).
class SqlStatement {
public:
    SqlStatement(sqlite3* db, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds the parameters, runs the statement to its end and returns every result row.
    SqlRows run(const SqlParameters& parameters);

private:
    void bind(const SqlParameters& parameters);
    SqlRow currentRow() const;
    void reset();

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::shared_ptr<const QStringList> columns_;
};

// Throws the engine's current error on `db` as SqlError (DatabaseNotReadableError for
// SQLITE_NOTADB).
[[noreturn]] void throwSqlError(sqlite3* db, int code);

}  // namespace nembra
