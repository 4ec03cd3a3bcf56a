/*
 * Turns the loosely typed values of a result row into C++ types, looked up by column name. Strict
 * reads go through required(), which throws on an absent or NULL column; optional reads call
 * find() and give nullopt for both. Either way the value ends in asText or asInteger, so a wrong
 * type throws even from an optional read. Dates are plain integers here, written through
 * storedSeconds and read back through the dateTime methods.
 */
#include "lib/core/storage/sql_row.h"

#include "lib/core/storage/sql_errors.h"

namespace nembra {

namespace {

RowMappingError wrongType(const QString& column, const char* expected) {
    return RowMappingError(
        QStringLiteral("Column \"%1\" does not hold %2.").arg(column, QLatin1String(expected)));
}

QString asText(const QString& column, const SqlValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) {
        return *text;
    }
    throw wrongType(column, "a text");
}

qint64 asInteger(const QString& column, const SqlValue& value) {
    if (const auto* integer = std::get_if<qint64>(&value)) {
        return *integer;
    }
    throw wrongType(column, "an integer");
}

}  // namespace

SqlRow::SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const SqlValue* SqlRow::find(const QString& column) const {
    // The match is case-sensitive, and when a join yields the same name twice the first column
    // wins.
    const qsizetype index = columns_->indexOf(column);
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size()) {
        return nullptr;
    }
    // Points into this row's own values, so it is valid only while the row lives.
    return &values_[static_cast<std::size_t>(index)];
}

const SqlValue& SqlRow::required(const QString& column) const {
    const SqlValue* value = find(column);
    if (value == nullptr) {
        throw RowMappingError(QStringLiteral("The result has no column \"%1\".").arg(column));
    }
    if (isNull(*value)) {
        throw RowMappingError(
            QStringLiteral("Column \"%1\" is NULL but takes no NULL.").arg(column));
    }
    return *value;
}

QString SqlRow::text(const QString& column) const {
    return asText(column, required(column));
}

std::optional<QString> SqlRow::optionalText(const QString& column) const {
    const SqlValue* value = find(column);
    if (value == nullptr || isNull(*value)) {
        return std::nullopt;
    }
    return asText(column, *value);
}

qint64 SqlRow::integer(const QString& column) const {
    return asInteger(column, required(column));
}

std::optional<qint64> SqlRow::optionalInteger(const QString& column) const {
    const SqlValue* value = find(column);
    if (value == nullptr || isNull(*value)) {
        return std::nullopt;
    }
    return asInteger(column, *value);
}

bool SqlRow::truth(const QString& column) const {
    return integer(column) != 0;
}

QDateTime SqlRow::dateTime(const QString& column, const QTimeZone& zone) const {
    return QDateTime::fromSecsSinceEpoch(integer(column), zone);
}

std::optional<QDateTime> SqlRow::optionalDateTime(const QString& column,
                                                  const QTimeZone& zone) const {
    const std::optional<qint64> seconds = optionalInteger(column);
    if (!seconds) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(*seconds, zone);
}

qint64 storedSeconds(const QDateTime& time) {
    // Floor, so an instant before 1970 also loses only its fraction of a second.
    const qint64 ms = time.toMSecsSinceEpoch();
    // Division truncates toward zero, so negatives are rounded by hand: -1500 ms gives -(2499 /
    // 1000) = -2, and exactly -1000 ms gives -(1999 / 1000) = -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace nembra
