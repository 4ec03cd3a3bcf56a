/*
 * Wraps one SQLite handle with a cache of prepared statements and a counter of nested
 * transactions. Queries pass through prepared(), which refuses a closed connection and reuses the
 * statement for the same SQL text. The counter picks between a real transaction and a savepoint,
 * so begin must be paired with one commit or rollback, as transaction() does.
 */
#include "lib/core/storage/sql_connection.h"

#include <sqlite3.h>

#include "lib/core/storage/sql_errors.h"

namespace nembra {

SqlConnection::SqlConnection() = default;

SqlConnection::~SqlConnection() {
    close();
}

void SqlConnection::open(const QString& path) {
    close();
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        const QString message = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                              : QString::fromUtf8(sqlite3_errstr(code));
        // A failed open can still leave a handle to release. The message is copied out first
        // because it belongs to that handle.
        sqlite3_close(db);
        throw SqlError(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    db_ = db;
}

void SqlConnection::close() {
    // Statements go before the handle: sqlite3_close refuses with SQLITE_BUSY while any is
    // unfinalised.
    statements_.clear();
    depth_ = 0;
    if (db_ != nullptr) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void SqlConnection::key(const QByteArray& key) {
    requireOpen();
    const int code = sqlite3_key(db_, key.constData(), static_cast<int>(key.size()));
    if (code != SQLITE_OK) {
        throwSqlError(db_, code);
    }
}

SqlRows SqlConnection::select(const QString& sql, const SqlParameters& parameters) {
    return prepared(sql).run(parameters);
}

int SqlConnection::execute(const QString& sql, const SqlParameters& parameters) {
    prepared(sql).run(parameters);
    return sqlite3_changes(db_);
}

// Opens no transaction itself, so rows written before a failure stay unless the caller wraps the
// batch in one.
void SqlConnection::executeBatch(const QString& sql, const std::vector<SqlParameters>& batch) {
    SqlStatement& statement = prepared(sql);
    for (const SqlParameters& parameters : batch) {
        statement.run(parameters);
    }
}

int SqlConnection::userVersion() {
    const SqlRows rows = select(QStringLiteral("PRAGMA user_version;"));
    return rows.empty() ? 0
                        : static_cast<int>(rows.front().integer(QStringLiteral("user_version")));
}

void SqlConnection::setUserVersion(int version) {
    // Pragmas take no bound parameters; the value is a number formatted here.
    execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

SqlStatement& SqlConnection::prepared(const QString& sql) {
    requireOpen();
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        found = statements_.emplace(sql, std::make_unique<SqlStatement>(db_, sql)).first;
    }
    return *found->second;
}

// From depth 0 this runs BEGIN and goes to 1; a nested call makes nested_1 and goes to 2. Commit
// and rollback subtract one to find the same name.
void SqlConnection::begin() {
    if (depth_ == 0) {
        execute(QStringLiteral("BEGIN IMMEDIATE;"));
    } else {
        execute(QStringLiteral("SAVEPOINT nested_%1;").arg(depth_));
    }
    ++depth_;
}

void SqlConnection::commit() {
    const int level = depth_ - 1;
    if (level == 0) {
        execute(QStringLiteral("COMMIT;"));
    } else {
        execute(QStringLiteral("RELEASE nested_%1;").arg(level));
    }
    // Lowered only after success, so a failed COMMIT leaves the level for rollback() to undo.
    depth_ = level;
}

void SqlConnection::rollback() {
    const int level = depth_ - 1;
    depth_ = level;
    if (db_ == nullptr) {
        return;
    }
    // The engine may already have rolled back on its own (for example after SQLITE_FULL); then
    // there is nothing left to undo.
    if (level == 0) {
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
    } else {
        // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE then removes it.
        const QByteArray sql =
            QStringLiteral("ROLLBACK TO nested_%1; RELEASE nested_%1;").arg(level).toUtf8();
        sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
    }
}

void SqlConnection::requireOpen() const {
    if (db_ == nullptr) {
        throw DatabaseStateError(QStringLiteral("The database connection is not open."));
    }
}

}  // namespace nembra
