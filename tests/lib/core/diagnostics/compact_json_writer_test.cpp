/*
 * Checks that string values are escaped as far as JSON needs, with lone surrogates escaped too,
 * and that the writer puts out members in the order they were added.
 */
#include "lib/core/diagnostics/compact_json_writer.h"

#include <gtest/gtest.h>

#include <QString>

namespace nembra {
namespace {

TEST(JsonStringLiteralTest, EscapesControlsAndLoneSurrogatesAndKeepsEveryOtherCharacter) {
    // The phone character is a full surrogate pair and stays as it is. Half a pair, 0xD83D or
    // 0xDC1E alone, has no valid UTF-8 form and becomes a lower-case hex escape; 0x7F is left
    // alone.
    const struct {
        QString value;
        QString json;
    } cases[] = {
        {QStringLiteral("a\"b\\c"), QStringLiteral(R"("a\"b\\c")")},
        {QString::fromUtf8("\b\f\n\r\t\x01\x7f"),
         QString::fromUtf8("\"\\b\\f\\n\\r\\t\\u0001\x7f\"")},
        {QString(QChar(u'\0')), QStringLiteral(R"("\u0000")")},
        {QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\x9E"),
         QString::fromUtf8("\"caf\xC3\xA9 \xF0\x9F\x93\x9E\"")},
        {QString(QChar(0xD83D)) + QStringLiteral("x"), QStringLiteral(R"("\ud83dx")")},
        {QStringLiteral("a") + QChar(0xDC1E), QStringLiteral(R"("a\udc1e")")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(jsonStringLiteral(c.value), c.json);
    }
}

TEST(CompactJsonWriterTest, WritesKeysInOrderWithEscapedValues) {
    CompactJsonWriter writer;
    writer.add("text", QStringLiteral("say \"hi\""));
    writer.add("count", qint64{-3});
    writer.add("ok", true);
    EXPECT_EQ(writer.finish(), QByteArray(R"({"text":"say \"hi\"","count":-3,"ok":true})"));
}

}  // namespace
}  // namespace nembra
