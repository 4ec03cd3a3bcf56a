#pragma once

#include <QByteArray>
#include <QString>

namespace nembra {

// Writes one flat JSON object as compact UTF-8 text with its keys in the order they are added.
// Non-ASCII characters stay as they are; only what JSON requires is escaped.
class CompactJsonWriter {
public:
    void add(const char* key, const QString& value);
    void add(const char* key, qint64 value);
    void add(const char* key, bool value);

    // The finished text; the writer must not be used afterwards.
    QByteArray finish();

private:
    void addKey(const char* key);

    QString text_ = QStringLiteral("{");
    bool first_ = true;
};

// `value` as a JSON string literal, quotes included.
QString jsonStringLiteral(const QString& value);

}  // namespace nembra
