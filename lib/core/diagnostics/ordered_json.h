#pragma once

#include <QString>
#include <utility>
#include <variant>
#include <vector>

namespace nembra {

// A JSON value whose objects keep their keys in the order they were built, for texts whose key
// order is part of their format (QJsonObject sorts its keys).
class OrderedJson {
public:
    using Array = std::vector<OrderedJson>;
    using Object = std::vector<std::pair<QString, OrderedJson>>;

    OrderedJson(QString text) : value_(std::move(text)) {}              // NOLINT
    OrderedJson(const char* text) : value_(QString::fromUtf8(text)) {}  // NOLINT
    OrderedJson(qint64 number) : value_(number) {}                      // NOLINT
    OrderedJson(int number) : value_(qint64{number}) {}                 // NOLINT
    OrderedJson(Array items) : value_(std::move(items)) {}              // NOLINT
    OrderedJson(Object members) : value_(std::move(members)) {}         // NOLINT

    // No blanks between tokens.
    QString compact() const;
    // Each member and element on its own line, indented by two blanks per level.
    QString indented() const;

private:
    void write(QString& out, int depth, bool indent) const;

    std::variant<QString, qint64, Array, Object> value_;
};

}  // namespace nembra
