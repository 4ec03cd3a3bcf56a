/*
 * Builds JSON text piece by piece in a QString and converts it to UTF-8 at the end. Each value is
 * preceded by its key, and keys and string values share one escaping routine. Repeated keys are
 * not checked for.
 */
#include "lib/core/diagnostics/compact_json_writer.h"

#include <string>

#include "ortane/base/json_string.h"

namespace nembra {
namespace {

void appendUtf8Content(std::string& out, const QString& value, qsizetype from, qsizetype to) {
    if (to > from) {
        ortane::appendJsonStringContent(out, value.sliced(from, to - from).toStdString());
    }
}

}  // namespace

QString jsonStringLiteral(const QString& value) {
    std::string out = "\"";
    out.reserve(static_cast<std::size_t>(value.size()) + 2);
    qsizetype run_start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < value.size() &&
            value.at(i + 1).isLowSurrogate()) {
            // Steps over the low half, so the pair stays inside the current run.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form; escaping keeps the text valid and lossless.
            appendUtf8Content(out, value, run_start, i);
            out += QStringLiteral("\\u%1")
                       .arg(static_cast<uint>(unit), 4, 16, QLatin1Char('0'))
                       .toStdString();
            run_start = i + 1;
        }
    }
    appendUtf8Content(out, value, run_start, value.size());
    out += '"';
    return QString::fromStdString(out);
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

// A string literal as value would pick this overload, because a pointer converts to bool before it
// converts to QString; pass a QString.
void CompactJsonWriter::add(const char* key, bool value) {
    addKey(key);
    text_ += value ? QStringLiteral("true") : QStringLiteral("false");
}

QByteArray CompactJsonWriter::finish() {
    text_ += QLatin1Char('}');
    return text_.toUtf8();
}

}  // namespace nembra
