#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <variant>
#include <vector>

namespace nembra {

// One SQLite value as it is bound to a statement or read from a result row. NULL is the
// monostate.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

// The values bound to a statement's "?" placeholders, in order.
using SqlParameters = std::vector<SqlValue>;

inline bool isNull(const SqlValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

}  // namespace nembra
