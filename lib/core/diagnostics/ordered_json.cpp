/*
 * Writes a JSON tree by recursion into one shared output string. The compact and indented forms
 * take the same path and differ only in line breaks and the blank after a colon, so both give the
 * same keys and values in the same order.
 */
#include "lib/core/diagnostics/ordered_json.h"

#include "lib/core/diagnostics/compact_json_writer.h"

namespace nembra {
namespace {

void newLine(QString& out, int depth, bool indent) {
    if (indent) {
        out += QLatin1Char('\n');
        out += QString(depth * 2, QLatin1Char(' '));
    }
}

}  // namespace

QString OrderedJson::compact() const {
    QString out;
    write(out, 0, false);
    return out;
}

QString OrderedJson::indented() const {
    QString out;
    write(out, 0, true);
    return out;
}

// The depth is that of the value itself; its children are written one level deeper, and the
// closing bracket returns to its own level.
void OrderedJson::write(QString& out, int depth, bool indent) const {
    if (const auto* text = std::get_if<QString>(&value_)) {
        out += jsonStringLiteral(*text);
    } else if (const auto* number = std::get_if<qint64>(&value_)) {
        out += QString::number(*number);
    } else if (const auto* items = std::get_if<Array>(&value_)) {
        out += QLatin1Char('[');
        for (std::size_t i = 0; i < items->size(); ++i) {
            out += i == 0 ? QString() : QStringLiteral(",");
            newLine(out, depth + 1, indent);
            (*items)[i].write(out, depth + 1, indent);
        }
        // An empty array stays "[]" in the indented form too, without a line break inside; objects
        // do the same.
        if (!items->empty()) {
            newLine(out, depth, indent);
        }
        out += QLatin1Char(']');
    } else {
        // Object is the only alternative left here, so std::get cannot throw.
        const auto& members = std::get<Object>(value_);
        out += QLatin1Char('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            out += i == 0 ? QString() : QStringLiteral(",");
            newLine(out, depth + 1, indent);
            out += jsonStringLiteral(members[i].first);
            out += indent ? QStringLiteral(": ") : QStringLiteral(":");
            members[i].second.write(out, depth + 1, indent);
        }
        if (!members.empty()) {
            newLine(out, depth, indent);
        }
        out += QLatin1Char('}');
    }
}

}  // namespace nembra
