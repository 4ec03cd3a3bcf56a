#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/storage/sql_value.h"

namespace nembra {

// One result row: the statement's column names with this row's values. Typed reads fail with
// RowMappingError when a column is absent, NULL where a value is required, or of the wrong type.
class SqlRow {
public:
    SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values);

    const QStringList& columns() const { return *columns_; }
    // The value under the column name; none when the row has no such column.
    const SqlValue* find(const QString& column) const;

    QString text(const QString& column) const;
    std::optional<QString> optionalText(const QString& column) const;
    qint64 integer(const QString& column) const;
    std::optional<qint64> optionalInteger(const QString& column) const;
    // 0 is false, any other value true.
    bool truth(const QString& column) const;
    // Whole seconds since the epoch, read back in the given zone.
    QDateTime dateTime(const QString& column, const QTimeZone& zone) const;
    std::optional<QDateTime> optionalDateTime(const QString& column, const QTimeZone& zone) const;

private:
    const SqlValue& required(const QString& column) const;

    std::shared_ptr<const QStringList> columns_;
    std::vector<SqlValue> values_;
};

using SqlRows = std::vector<SqlRow>;

// The stored form of a date-time: whole seconds since 1970-01-01 00:00:00 UTC, the fraction of a
// second dropped.
qint64 storedSeconds(const QDateTime& time);

}  // namespace nembra
