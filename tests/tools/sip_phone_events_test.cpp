/*
 * Pins the text of the phone's event stream: jsonString turns a byte string into a quoted JSON
 * string, and EventWriter puts one PhoneEvent on a line, with the time taken from a clock function
 * given to it. The writer's output goes to a string stream and is compared whole, so field order,
 * quoting and line ends all count.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/json_text/json_text.h"
#include "tools/sip_phone/event_writer.h"

namespace ortane::tools {
namespace {

TEST(JsonTextTest, EscapesWhatJsonMustAndRepairsBrokenUtf8) {
    // The text with a NUL needs its length, 13, since a view made from a plain literal ends at the
    // first NUL. Its literal is split after \x07 because the d and e of "del" would be read as
    // more hex digits. Broken input gives one U+FFFD (EF BF BD) for each bad byte, so the
    // three-byte surrogate gives three.
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
        {std::string_view("nul\0bell\x07"
                          "del\x7f",
                          13),
         R"("nul\u0000bell\u0007del\u007f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E\""},
        // A lone continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_EQ(jsonString(c.text), c.json);
    }
}

TEST(EventWriterTest, WritesOneObjectPerLineWithTheKindAndTimeFirst) {
    std::ostringstream out;
    std::int64_t now = 0;
    // The lambda reads now by reference, so setting now before a write sets that event's
    // elapsed_ms.
    EventWriter writer(out, [&now] { return now; });

    writer.write(PhoneEvent(PhoneEventKind::registered));
    now = 1250;
    writer.write(PhoneEvent(PhoneEventKind::media)
                     .number("packets_received", 412)
                     .flag("audio", true)
                     .text("direction", "both"));
    now = 1300;
    writer.write(PhoneEvent(PhoneEventKind::ended).text("cause", "Rejected \"busy\"\nnow"));

    EXPECT_EQ(
        out.str(),
        "{\"event\":\"registered\",\"elapsed_ms\":0}\n"
        "{\"event\":\"media\",\"elapsed_ms\":1250,\"packets_received\":412,"
        "\"audio\":true,\"direction\":\"both\"}\n"
        "{\"event\":\"ended\",\"elapsed_ms\":1300,\"cause\":\"Rejected \\\"busy\\\"\\nnow\"}\n");
}

TEST(EventWriterTest, EveryKindHasItsOwnName) {
    // The two arrays are paired by index and the loop runs over the length of kinds, so a new kind
    // needs an entry at the same place in both.
    const PhoneEventKind kinds[] = {
        PhoneEventKind::registered, PhoneEventKind::incoming, PhoneEventKind::progress,
        PhoneEventKind::confirmed,  PhoneEventKind::media,    PhoneEventKind::dtmf,
        PhoneEventKind::held,       PhoneEventKind::resumed,  PhoneEventKind::transfer,
        PhoneEventKind::presence,   PhoneEventKind::ended,    PhoneEventKind::error,
    };
    const std::string_view names[] = {"registered", "incoming", "progress", "confirmed",
                                      "media",      "dtmf",     "held",     "resumed",
                                      "transfer",   "presence", "ended",    "error"};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(phoneEventName(kinds[i]), names[i]);
    }
}

}  // namespace
}  // namespace ortane::tools
