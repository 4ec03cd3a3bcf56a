/*
 * Compiles one SQL text and runs it with positional parameters, copying each result row out of the
 * engine. The constructor prepares the statement and reads the column names once; the rows then
 * share that list. Each run resets, binds, steps until done and resets again, so no execution
 * stays open between runs. Engine errors leave through throwSqlError, which picks the exception
 * type.
 */
#include "lib/core/storage/sql_statement.h"

#include <sqlite3.h>

#include "lib/core/storage/sql_errors.h"

namespace nembra {

// The message is the connection's latest error, so call this before another engine call replaces
// it. Without a connection, the general text for the code is used.
void throwSqlError(sqlite3* db, int code) {
    const QString message = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                          : QString::fromUtf8(sqlite3_errstr(code));
    if ((code & 0xff) == SQLITE_NOTADB) {
        throw DatabaseNotReadableError(code, message);
    }
    throw SqlError(code, message);
}

SqlStatement::SqlStatement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray utf8 = sql.toUtf8();
    const int code = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()),
                                        &statement_, nullptr);
    if (code != SQLITE_OK) {
        // A constructor that throws runs no destructor, so the handle is released here. Finalizing
        // null does nothing and leaves the connection's error readable below.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throwSqlError(db_, sqlite3_extended_errcode(db_));
    }
    auto columns = std::make_shared<QStringList>();
    const int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i) {
        columns->append(QString::fromUtf8(sqlite3_column_name(statement_, i)));
    }
    columns_ = std::move(columns);
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(statement_);
}

SqlRows SqlStatement::run(const SqlParameters& parameters) {
    // Clears what an earlier run left behind when bind() threw halfway.
    reset();
    bind(parameters);
    SqlRows rows;
    while (true) {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_DONE) {
            break;
        }
        if (code != SQLITE_ROW) {
            // The code is taken before reset(), which makes engine calls of its own; the reset
            // then ends the failed execution before the exception leaves.
            const int extended = sqlite3_extended_errcode(db_);
            reset();
            throwSqlError(db_, extended);
        }
        rows.push_back(currentRow());
    }
    reset();
    return rows;
}

void SqlStatement::bind(const SqlParameters& parameters) {
    // The counts must match exactly, because SQLite treats an unbound placeholder as NULL and
    // would run without complaint.
    if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement_)) {
        throw SqlError(SQLITE_RANGE, QStringLiteral("The statement takes %1 parameters, not %2.")
                                         .arg(sqlite3_bind_parameter_count(statement_))
                                         .arg(parameters.size()));
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // SQLite numbers placeholders from 1, so parameters[0] goes to index 1.
        const int index = static_cast<int>(i) + 1;
        const SqlValue& value = parameters[i];
        int code = SQLITE_OK;
        if (isNull(value)) {
            code = sqlite3_bind_null(statement_, index);
        } else if (const auto* integer = std::get_if<qint64>(&value)) {
            code = sqlite3_bind_int64(statement_, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            code = sqlite3_bind_double(statement_, index, *real);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is destroyed at the end of
            // this branch, before the statement steps.
            code = sqlite3_bind_text(statement_, index, utf8.constData(),
                                     static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        } else {
            const auto& blob = std::get<QByteArray>(value);
            code = sqlite3_bind_blob(statement_, index, blob.constData(),
                                     static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        }
        if (code != SQLITE_OK) {
            throwSqlError(db_, code);
        }
    }
}

SqlRow SqlStatement::currentRow() const {
    std::vector<SqlValue> values;
    const int count = sqlite3_column_count(statement_);
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (sqlite3_column_type(statement_, i)) {
            case SQLITE_INTEGER:
                values.emplace_back(static_cast<qint64>(sqlite3_column_int64(statement_, i)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(statement_, i));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its byte count, since fetching may convert the value
                // and change its length. The engine's buffer lasts only until the next step, hence
                // the copy.
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement_, i));
                values.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(statement_, i)));
                break;
            }
            case SQLITE_BLOB: {
                // A zero-length blob comes back as a null pointer with size 0; it still becomes a
                // QByteArray, distinct from NULL.
                const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement_, i));
                values.emplace_back(QByteArray(blob, sqlite3_column_bytes(statement_, i)));
                break;
            }
            default:
                values.emplace_back(std::monostate{});
        }
    }
    return SqlRow(columns_, std::move(values));
}

// Resetting alone keeps the old bindings, so they are cleared separately.
void SqlStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

}  // namespace nembra
