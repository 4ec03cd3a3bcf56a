#include "lib/core/diagnostics/compact_json_writer.h"

namespace nembra {
namespace {

void appendUnicodeEscape(QString& out, char16_t unit) {
    out += QStringLiteral("\\u%1").arg(static_cast<uint>(unit), 4, 16, QLatin1Char('0'));
}

}  // namespace

QString jsonStringLiteral(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value.at(i).unicode();
        switch (unit) {
            case u'"':
                out += QStringLiteral("\\\"");
                continue;
            case u'\\':
                out += QStringLiteral("\\\\");
                continue;
            case u'\b':
                out += QStringLiteral("\\b");
                continue;
            case u'\f':
                out += QStringLiteral("\\f");
                continue;
            case u'\n':
                out += QStringLiteral("\\n");
                continue;
            case u'\r':
                out += QStringLiteral("\\r");
                continue;
            case u'\t':
                out += QStringLiteral("\\t");
                continue;
            default:
                break;
        }
        if (unit < 0x20) {
            appendUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < value.size() &&
                   value.at(i + 1).isLowSurrogate()) {
            out += value.at(i);
            out += value.at(++i);
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form; escaping keeps the text valid and lossless.
            appendUnicodeEscape(out, unit);
        } else {
            out += value.at(i);
        }
    }
    out += QLatin1Char('"');
    return out;
}

void CompactJsonWriter::addKey(const char* key) {
    if (!first_) {
        text_ += QLatin1Char(',');
    }
    first_ = false;
    text_ += jsonStringLiteral(QString::fromUtf8(key));
    text_ += QLatin1Char(':');
}

void CompactJsonWriter::add(const char* key, const QString& value) {
    addKey(key);
    text_ += jsonStringLiteral(value);
}

void CompactJsonWriter::add(const char* key, qint64 value) {
    addKey(key);
    text_ += QString::number(value);
}

void CompactJsonWriter::add(const char* key, bool value) {
    addKey(key);
    text_ += value ? QStringLiteral("true") : QStringLiteral("false");
}

QByteArray CompactJsonWriter::finish() {
    text_ += QLatin1Char('}');
    return text_.toUtf8();
}

}  // namespace nembra
