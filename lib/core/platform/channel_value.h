#pragma once

#include <QString>
#include <cstddef>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace nembra {

// One value as it crosses a method channel between the host program and the App library: null,
// a truth value, an integer, a floating-point number, a text, a list or a map from texts. A
// ChannelValue owns all it holds, so a copy shares nothing with the value it came from.
class ChannelValue {
public:
    using List = std::vector<ChannelValue>;
    using Map = std::map<QString, ChannelValue>;

    enum class Kind { null, boolean, integer, real, text, list, map };

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value) : value_(value) {}
    ChannelValue(int value) : value_(qint64{value}) {}
    ChannelValue(qint64 value) : value_(value) {}
    ChannelValue(double value) : value_(value) {}
    ChannelValue(QString value) : value_(std::move(value)) {}
    ChannelValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    ChannelValue(List value) : value_(std::move(value)) {}
    ChannelValue(Map value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Each reader answers only for its own kind: a text "1" is no integer, an integer no real.
    std::optional<bool> boolean() const { return read<bool>(); }
    std::optional<qint64> integer() const { return read<qint64>(); }
    std::optional<double> real() const { return read<double>(); }
    const QString* text() const { return std::get_if<QString>(&value_); }
    const List* list() const { return std::get_if<List>(&value_); }
    const Map* map() const { return std::get_if<Map>(&value_); }

    // The entry `key` of a map, or nothing when this is no map or has no such entry.
    const ChannelValue* find(const QString& key) const;

    // A short readable form for log lines and test messages, e.g. {"callId": "7", "n": 2}.
    QString debugText() const;

    bool operator==(const ChannelValue&) const = default;

private:
    template <typename T>
    std::optional<T> read() const {
        if (const T* value = std::get_if<T>(&value_)) {
            return *value;
        }
        return std::nullopt;
    }

    std::variant<std::monostate, bool, qint64, double, QString, List, Map> value_;
};

}  // namespace nembra
