#include "lib/core/diagnostics/json_text_form.h"

#include <QVariant>

namespace nembra {

QString jsonTextForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return isJsonInteger(value) ? QString::number(value.toInteger())
                                        : QString::number(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null:
            return QStringLiteral("null");
        default:
            return {};
    }
}

bool isJsonInteger(const QJsonValue& value) {
    // Qt keeps whole numbers that fit 64 bits as integers and everything else as a double.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

}  // namespace nembra
