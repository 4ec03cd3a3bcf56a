/*
 * Looks up map entries and renders values as text, descending into lists and maps by recursion.
 * Map entries come out in key order, so equal values give equal text.
 */
#include "lib/core/platform/channel_value.h"

#include <QStringList>

namespace nembra {
namespace {

QString quoted(const QString& text) {
    QString escaped = text;
    // Backslashes go first: a quote becomes \" afterwards, and in the other order its new
    // backslash would be doubled.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

const ChannelValue* ChannelValue::find(const QString& key) const {
    const Map* entries = map();
    if (entries == nullptr) {
        return nullptr;
    }
    const auto found = entries->find(key);
    // The pointer leads into this value's own map, so it must not be used after that entry or this
    // value is gone.
    return found == entries->end() ? nullptr : &found->second;
}

QString ChannelValue::debugText() const {
    // The kind is the index of the alternative held, so each dereference below finds its value
    // present.
    switch (kind()) {
        case Kind::null:
            return QStringLiteral("null");
        case Kind::boolean:
            return *boolean() ? QStringLiteral("true") : QStringLiteral("false");
        case Kind::integer:
            return QString::number(*integer());
        case Kind::real:
            // With 17 significant digits, different doubles stay distinct; 0.1 shows as
            // 0.10000000000000001.
            return QString::number(*real(), 'g', 17);
        case Kind::text:
            return quoted(*text());
        case Kind::list: {
            QStringList items;
            for (const ChannelValue& item : *list()) {
                items.append(item.debugText());
            }
            return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Kind::map: {
            QStringList items;
            for (const auto& [key, item] : *map()) {
                items.append(quoted(key) + QStringLiteral(": ") + item.debugText());
            }
            return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
    }
    return {};
}

}  // namespace nembra
