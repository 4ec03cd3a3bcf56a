#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "lib/core/storage/sql_connection.h"
#include "lib/core/storage/sql_value.h"

namespace nembra {

// How a value type is stored; truth values and date-times are INTEGERs.
enum class SqlColumnType { text, integer, truth, dateTime };

struct SqlColumn {
    QString name;   // the SQL name
    QString field;  // the name in records and error texts
    SqlColumnType type = SqlColumnType::text;
    bool nullable = false;
    // The SQL literal of the default, written as it stands ("'new'", "0").
    std::optional<QString> defaultLiteral;
    // An insert must give a value.
    bool required = false;

    // The column definition used by CREATE TABLE and ADD COLUMN.
    QString definition() const;
};

// The values of one write, keyed by SQL column name, in any order.
using SqlColumnValues = std::vector<std::pair<QString, SqlValue>>;

// The description of one table: it writes its own CREATE and ALTER statements, checks every
// write against its NULL rules and required columns, and runs inserts, updates and
// insert-or-updates.
class SqlTable {
public:
    SqlTable(QString name, std::vector<SqlColumn> columns, QStringList primaryKey);

    const QString& name() const { return name_; }
    const std::vector<SqlColumn>& columns() const { return columns_; }
    const QStringList& primaryKey() const { return primaryKey_; }
    const SqlColumn& column(const QString& name) const;

    QString createStatement() const;
    QString addColumnStatement(const QString& column) const;

    // Refuses, with SchemaViolationError, a write that puts NULL into a NOT NULL column or,
    // for an insert, leaves out a required column; also refuses names that are not columns.
    void check(const SqlColumnValues& values, bool isInsert) const;

    void insert(SqlConnection& connection, const SqlColumnValues& values) const;
    // One statement for many rows that give the same columns.
    void insertBatch(SqlConnection& connection, const std::vector<SqlColumnValues>& rows) const;
    // Inserts the row, or when a row with the same primary key exists updates that row with
    // every column given instead. The engine has no UPSERT clause: an UPDATE by key comes
    // first, and the INSERT only when it changed no row, both inside one savepoint.
    void insertOrUpdate(SqlConnection& connection, const SqlColumnValues& values) const;

private:
    QString insertSql(const SqlColumnValues& values) const;

    QString name_;
    std::vector<SqlColumn> columns_;
    QStringList primaryKey_;
};

// An identifier in double quotes, inner quotes doubled.
QString quotedIdentifier(const QString& name);

}  // namespace nembra
