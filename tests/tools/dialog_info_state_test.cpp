/*
 * Feeds firstDialogState a table of XML bodies and compares each answer with an optional state
 * word, where nullopt means that no known state was found. The first dialog decides, whatever
 * later ones say, and a cut body gives nullopt, not a partial answer.
 */
#include "tools/sip_phone/dialog_info_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace ortane::tools {
namespace {

TEST(DialogInfoStateTest, ReadsTheFirstDialogsStateAndNothingElse) {
    // The root element is opened here and left open, so each case built on it has to add the
    // closing tag.
    constexpr std::string_view kHead =
        R"(<?xml version="1.0"?><dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" )"
        R"(version="3" state="full" entity="sip:bob@interop.nembra.test">)";
    // Attributes on the state element are skipped and white space around its text is trimmed: the
    // remote-bye case holds a blank, the word, a line break and two blanks, and must read as plain
    // "terminated".
    const struct {
        std::string body;
        std::optional<std::string_view> state;
    } cases[] = {
        {std::string(kHead) + R"(<dialog id="x" direction="recipient"><state>early</state>)"
                              "</dialog></dialog-info>",
         "early"},
        {std::string(kHead) + "<dialog id=\"x\">\r\n  <state event=\"remote-bye\"> terminated\n"
                              "  </state></dialog></dialog-info>",
         "terminated"},
        {std::string(kHead) + "<dialog id=\"a\"><state>confirmed</state></dialog>"
                              "<dialog id=\"b\"><state>early</state></dialog></dialog-info>",
         "confirmed"},
        // The root's state attribute is not a dialog state; no dialog, no state.
        {std::string(kHead) + "</dialog-info>", std::nullopt},
        {"", std::nullopt},
        // Elements that only start like <state>, unknown states, and cut documents.
        {"<states>early</states>", std::nullopt},
        {"<state>ringing</state>", std::nullopt},
        {"<state>early", std::nullopt},
        {"<state", std::nullopt},
        {"<state attr=\"1\"", std::nullopt},
        {"<state><![CDATA[early]]></state>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(firstDialogState(c.body), c.state);
    }
}

}  // namespace
}  // namespace ortane::tools
