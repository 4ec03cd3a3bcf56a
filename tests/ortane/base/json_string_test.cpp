/*
 * Checks how text becomes a JSON string: the default escapes, the options that alter them, and the
 * append form that leaves the quotes to its caller.
 */
#include "ortane/base/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ortane/base/exceptions.h"

namespace ortane {
namespace {

using namespace std::string_view_literals;

// The json member includes the enclosing quotes.
struct JsonCase {
    std::string_view text;
    std::string_view json;
};

// The sv suffix keeps the bytes after the embedded NUL. That literal is split after \x1f because
// the d and e of "del" would otherwise be read as further hex digits.
TEST(JsonStringTest, DefaultStyleEscapesWhatJsonRequiresAndCopiesEveryOtherByte) {
    const JsonCase cases[] = {
        {"", R"("")"},
        {"a\"b\\c/", R"("a\"b\\c/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"nul\0us\x1f"
         "del\x7f"sv,
         "\"nul\\u0000us\\u001fdel\x7f\""},
        {"caf\xC3\xA9 \xF0\x9F\x93\x9E", "\"caf\xC3\xA9 \xF0\x9F\x93\x9E\""},
        // Bytes that form no UTF-8 pass as they are.
        {"a\x80z\xC3", "\"a\x80z\xC3\""},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_EQ(jsonString(c.text), c.json);
        // Configuration errors quote values the same way.
        EXPECT_EQ(jsonText(c.text), c.json);
    }
}

TEST(JsonStringTest, EachStyleOptionChangesOnlyItsOwnBytes) {
    // Holds bytes for all three options: \b and \f, DEL, and a lone 0x80. The valid pair C3 A9
    // must survive even when invalid bytes are replaced by U+FFFD.
    const std::string_view text = "\b\f\x7f\x80\"\xC3\xA9"sv;
    EXPECT_EQ(jsonString(text, {.short_backspace_and_form_feed = false}),
              "\"\\u0008\\u000c\x7f\x80\\\"\xC3\xA9\"");
    EXPECT_EQ(jsonString(text, {.escape_delete = true}), "\"\\b\\f\\u007f\x80\\\"\xC3\xA9\"");
    EXPECT_EQ(jsonString(text, {.replace_invalid_utf8 = true}),
              "\"\\b\\f\x7f\xEF\xBF\xBD\\\"\xC3\xA9\"");
}

TEST(JsonStringTest, ContentIsAppendedWithoutQuotes) {
    std::string out = "x=";
    appendJsonStringContent(out, "a\"b");
    EXPECT_EQ(out, R"(x=a\"b)");
}

}  // namespace
}  // namespace ortane
