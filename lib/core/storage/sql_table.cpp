/*
 * Generates a table's SQL from its column descriptions and sends writes through a SqlConnection. A
 * write first passes check(), so a row that breaks the description is refused before any SQL runs.
 * Column names then enter the statement as quoted identifiers, while values travel apart as
 * parameters. Names and values are taken from the same list in the same order, which is what pairs
 * each placeholder with its value. The table object itself is not changed by a write.
 */
#include "lib/core/storage/sql_table.h"

#include <algorithm>

#include "lib/core/storage/sql_errors.h"

namespace nembra {

namespace {

QString sqlType(SqlColumnType type) {
    return type == SqlColumnType::text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

// A null pointer means the column was not given, which callers must tell apart from a given NULL.
// If a name occurs twice, the first entry counts.
const SqlValue* valueOf(const SqlColumnValues& values, const QString& column) {
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const auto& entry) { return entry.first == column; });
    return found == values.end() ? nullptr : &found->second;
}

QString describeValue(const SqlValue& value) {
    if (isNull(value)) {
        return QStringLiteral("NULL");
    }
    if (const auto* integer = std::get_if<qint64>(&value)) {
        return QString::number(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return QString::number(*real);
    }
    if (const auto* text = std::get_if<QString>(&value)) {
        return QStringLiteral("\"%1\"").arg(*text);
    }
    // The other four alternatives are ruled out above, so std::get cannot throw here.
    return QStringLiteral("<%1 bytes>").arg(std::get<QByteArray>(value).size());
}

}  // namespace

// For example, a"b becomes "a""b", which SQL reads back as the single name a"b.
QString quotedIdentifier(const QString& name) {
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// A NOT NULL truth column named done with default 0 gives: "done" INTEGER NOT NULL DEFAULT 0 CHECK
// ("done" IN (0, 1)).
QString SqlColumn::definition() const {
    QString text = quotedIdentifier(name) + QLatin1Char(' ') + sqlType(type) +
                   (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (defaultLiteral) {
        text += QStringLiteral(" DEFAULT ") + *defaultLiteral;
    }
    // A nullable truth column still takes NULL, because NULL IN (0, 1) is NULL and a CHECK fails
    // only on false.
    if (type == SqlColumnType::truth) {
        text += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quotedIdentifier(name));
    }
    return text;
}

SqlTable::SqlTable(QString name, std::vector<SqlColumn> columns, QStringList primaryKey)
    : name_(std::move(name)), columns_(std::move(columns)), primaryKey_(std::move(primaryKey)) {}

// Compares names case-sensitively, although SQLite ignores case in them. The reference points into
// columns_ and lives as long as the table object.
const SqlColumn& SqlTable::column(const QString& name) const {
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [&](const SqlColumn& column) { return column.name == name; });
    if (found == columns_.end()) {
        throw SchemaViolationError(
            QStringLiteral("Table \"%1\" has no column \"%2\".").arg(name_, name));
    }
    return *found;
}

// An existing table is left as it is, so a column added to the description reaches it only through
// addColumnStatement. The key is written as a table constraint, which covers keys of one or
// several columns alike but needs at least one name.
QString SqlTable::createStatement() const {
    QStringList parts;
    for (const SqlColumn& column : columns_) {
        parts.append(column.definition());
    }
    QStringList key;
    for (const QString& name : primaryKey_) {
        key.append(quotedIdentifier(name));
    }
    parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", "))));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
        .arg(quotedIdentifier(name_), parts.join(QStringLiteral(", ")));
}

// SQLite accepts a NOT NULL column here only with a default other than NULL.
QString SqlTable::addColumnStatement(const QString& name) const {
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;")
        .arg(quotedIdentifier(name_), column(name).definition());
}

void SqlTable::check(const SqlColumnValues& values, bool isInsert) const {
    for (const auto& entry : values) {
        // Called only for its exception on an unknown name; the result is not needed.
        column(entry.first);
    }
    // Failures are collected rather than thrown at once, so one exception names every column at
    // fault.
    QStringList failures;
    for (const SqlColumn& column : columns_) {
        const SqlValue* value = valueOf(values, column.name);
        if (value != nullptr) {
            if (!column.nullable && isNull(*value)) {
                failures.append(QStringLiteral("%1: takes no NULL").arg(column.field));
            }
        } else if (isInsert && column.required) {
            failures.append(QStringLiteral("%1: a required value is missing").arg(column.field));
        }
    }
    if (failures.isEmpty()) {
        return;
    }
    QStringList given;
    for (const auto& entry : values) {
        given.append(
            QStringLiteral("%1: %2").arg(column(entry.first).field, describeValue(entry.second)));
    }
    throw SchemaViolationError(
        QStringLiteral("Refused write to \"%1\" (%2): %3.")
            .arg(name_, given.join(QStringLiteral(", ")), failures.join(QStringLiteral("; "))));
}

// Placeholders follow the order of the values given, not that of the table, so parameters must be
// built from the same list.
QString SqlTable::insertSql(const SqlColumnValues& values) const {
    QStringList names;
    QStringList placeholders;
    for (const auto& entry : values) {
        names.append(quotedIdentifier(column(entry.first).name));
        placeholders.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
        .arg(quotedIdentifier(name_), names.join(QStringLiteral(", ")),
             placeholders.join(QStringLiteral(", ")));
}

void SqlTable::insert(SqlConnection& connection, const SqlColumnValues& values) const {
    check(values, true);
    SqlParameters parameters;
    for (const auto& entry : values) {
        parameters.push_back(entry.second);
    }
    connection.execute(insertSql(values), parameters);
}

void SqlTable::insertBatch(SqlConnection& connection,
                           const std::vector<SqlColumnValues>& rows) const {
    if (rows.empty()) {
        return;
    }
    std::vector<SqlParameters> batch;
    batch.reserve(rows.size());
    for (const SqlColumnValues& row : rows) {
        check(row, true);
        // One statement text, made from the first row, serves the whole batch and binds by
        // position: after a row (a, b), a row (b, a) is refused too. Comparing sizes first keeps
        // std::equal from reading past the end of the first row.
        if (row.size() != rows.front().size() ||
            !std::equal(row.begin(), row.end(), rows.front().begin(),
                        [](const auto& a, const auto& b) { return a.first == b.first; })) {
            throw SchemaViolationError(
                QStringLiteral("The rows of one batch into \"%1\" give different columns.")
                    .arg(name_));
        }
        SqlParameters parameters;
        for (const auto& entry : row) {
            parameters.push_back(entry.second);
        }
        batch.push_back(std::move(parameters));
    }
    // Reached only when all rows have passed, so a bad last row stops the batch before anything is
    // written.
    connection.executeBatch(insertSql(rows.front()), batch);
}

void SqlTable::insertOrUpdate(SqlConnection& connection, const SqlColumnValues& values) const {
    // Checked as an insert because one may follow; required columns must therefore be given even
    // when the row exists.
    check(values, true);
    QStringList assignments;
    SqlParameters assigned;
    for (const auto& entry : values) {
        // Key columns only select the row and are never assigned.
        if (!primaryKey_.contains(entry.first)) {
            assignments.append(quotedIdentifier(column(entry.first).name) + QStringLiteral(" = ?"));
            assigned.push_back(entry.second);
        }
    }
    QStringList keyMatch;
    SqlParameters keyValues;
    for (const QString& key : primaryKey_) {
        const SqlValue* value = valueOf(values, key);
        if (value == nullptr) {
            throw SchemaViolationError(
                QStringLiteral("An insert-or-update of \"%1\" needs the key column \"%2\".")
                    .arg(name_, key));
        }
        keyMatch.append(quotedIdentifier(key) + QStringLiteral(" = ?"));
        keyValues.push_back(*value);
    }
    connection.transaction([&] {
        int changed = 0;
        if (assignments.isEmpty()) {
            // Only key columns given: the row either exists already or is inserted.
            const SqlRows existing = connection.select(
                QStringLiteral("SELECT 1 FROM %1 WHERE %2;")
                    .arg(quotedIdentifier(name_), keyMatch.join(QStringLiteral(" AND "))),
                keyValues);
            changed = static_cast<int>(existing.size());
        } else {
            // SET comes before WHERE in the text, so assigned values precede key values. With key
            // id and values id = 7, name = "x", the UPDATE binds ("x", 7) and a following INSERT
            // binds (7, "x").
            SqlParameters parameters = assigned;
            parameters.insert(parameters.end(), keyValues.begin(), keyValues.end());
            changed = connection.execute(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3;")
                    .arg(quotedIdentifier(name_), assignments.join(QStringLiteral(", ")),
                         keyMatch.join(QStringLiteral(" AND "))),
                parameters);
        }
        // SQLite counts a matched row as changed even if its values stay the same, so 0 means that
        // no such row exists.
        if (changed == 0) {
            SqlParameters parameters;
            for (const auto& entry : values) {
                parameters.push_back(entry.second);
            }
            connection.execute(insertSql(values), parameters);
        }
    });
}

}  // namespace nembra
