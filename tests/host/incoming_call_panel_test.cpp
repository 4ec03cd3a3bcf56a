/*
 * Tests the incoming call panel's palette parsing, placement, controller and channel handler
 * without opening a window. The controller tests call the controller directly, read the fake
 * view's state and look at what reached the library's end of a channel link. In the handler tests
 * a call travels from the library's end through the handler and controller to the fake view, and
 * its reply comes back. Messages arrive while events are processed, so a test settles the channels
 * before it judges what was received.
 */
#include <gtest/gtest.h>

#include "fake_incoming_call_panel_view.h"
#include "host/incoming_call_panel_controller.h"
#include "host/incoming_call_panel_handler.h"
#include "host/incoming_call_panel_palette.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "library_channel_end.h"

namespace nembra::host {
namespace {

using nembra::testing::FakeIncomingCallPanelView;
using nembra::testing::LibraryChannelEnd;
using nembra::testing::settleChannels;

// With a panel of 340 by 124 and a margin of 24, this area puts the top left corner at 1920 - 340
// - 24 = 1556 and 1040 - 124 - 24 = 892, the point the show tests expect.
const QRect kScreen{0, 0, 1920, 1040};

// Returns a fresh, complete map on each call, so a test can erase or change one colour and know
// that nothing else differs. The values are 64-bit because an opaque colour such as 0xFF68BC45 is
// above the largest signed 32-bit number.
ChannelValue::Map darkPaletteMap() {
    const IncomingCallPanelPalette dark = IncomingCallPanelPalette::dark();
    return {
        {QStringLiteral("surface"), qint64{dark.surface}},
        {QStringLiteral("surface2"), qint64{dark.surface2}},
        {QStringLiteral("text"), qint64{dark.text}},
        {QStringLiteral("text2"), qint64{dark.text2}},
        {QStringLiteral("dividerStrong"), qint64{dark.dividerStrong}},
        {QStringLiteral("primary"), qint64{dark.primary}},
        {QStringLiteral("primaryDeep"), qint64{dark.primaryDeep}},
        {QStringLiteral("coralSoft"), qint64{dark.coralSoft}},
        {QStringLiteral("coralInk"), qint64{dark.coralInk}},
        {QStringLiteral("green"), qint64{dark.green}},
    };
}

ChannelValue::Map call(const char* id, const char* name, const char* number) {
    return {{QStringLiteral("callId"), id},
            {QStringLiteral("callerName"), name},
            {QStringLiteral("callerNumber"), number}};
}

// The parser gives a whole palette or nothing, so one missing or unreadable colour can't leave a
// half-changed set.
TEST(IncomingCallPanelPalette, IsBuiltOnlyFromAllTenColours) {
    EXPECT_EQ(IncomingCallPanelPalette::fromChannelValue(darkPaletteMap()),
              IncomingCallPanelPalette::dark());

    auto whiteText = darkPaletteMap();
    whiteText[QStringLiteral("text")] = qint64{4294967295};
    const auto white = IncomingCallPanelPalette::fromChannelValue(whiteText);
    ASSERT_TRUE(white);
    EXPECT_EQ(IncomingCallPanelPalette::color(white->text), QColor(255, 255, 255, 255));

    struct Row {
        const char* name;
        ChannelValue value;
        std::optional<quint32> green;  // nothing: no palette
    };
    // Each row replaces only green. Numbers are cut to their low 32 bits: 0x1FF68BC45 loses its
    // leading 1 and gives 0xFF68BC45, 4285054021.0 is that same colour as a real number, and -1
    // has all bits set. NaN and 1e300 must be refused before a conversion, which C++ leaves
    // undefined for them.
    const std::vector<Row> rows = {
        {"a real number", 4285054021.0, 0xFF68BC45},
        {"only the low 32 bits", qint64{0x1'FF68'BC45}, 0xFF68BC45},
        {"a negative number", -1, 0xFFFFFFFF},
        {"a text", "0xFF68BC45", std::nullopt},
        {"null", nullptr, std::nullopt},
        {"not a number", std::nan(""), std::nullopt},
        {"beyond any integer", 1e300, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto colours = darkPaletteMap();
        colours[QStringLiteral("green")] = row.value;
        const auto palette = IncomingCallPanelPalette::fromChannelValue(colours);
        ASSERT_EQ(palette.has_value(), row.green.has_value());
        if (palette) {
            EXPECT_EQ(palette->green, *row.green);
        }
    }
    auto nine = darkPaletteMap();
    nine.erase(QStringLiteral("coralInk"));
    EXPECT_EQ(IncomingCallPanelPalette::fromChannelValue(nine), std::nullopt);
    EXPECT_EQ(IncomingCallPanelPalette::fromChannelValue(ChannelValue::List{}), std::nullopt);
}

TEST(IncomingCallPanelPlacement, TwentyFourInFromTheBottomRightOfTheScreensUsableArea) {
    struct Row {
        QRect available;
        QPoint topLeft;
    };
    // The corner is x + width - 364 and y + height - 148, from the panel's 340 by 124 plus the
    // margin of 24. The area's origin has to be added: the second row gives 32 + 768 - 148 = 652,
    // and the last gives -1280 + 1280 - 364 = -364, so a negative corner is valid.
    const std::vector<Row> rows = {
        {{0, 0, 1920, 1040}, {1556, 892}},
        {{0, 32, 1280, 768}, {916, 652}},       // a top bar takes the first 32
        {{1920, 0, 2560, 1400}, {4116, 1252}},  // the second display, right of the first
        {{-1280, 200, 1280, 1024}, {-364, 1076}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IncomingCallPanelController::placement(row.available), row.topLeft)
            << row.available.x() << "," << row.available.y();
    }
}

// Wires a controller to a fake view and to both ends of one link. The members are built in this
// order and destroyed in reverse: the link has to come before its two channels, and panel before
// the controller, whose view keeps a reference to it.
class IncomingCallPanelControllerTest : public ::testing::Test {
protected:
    IncomingCallPanelControllerTest() { nembra::testing::ensureCoreApplication(); }

    ChannelLink link;
    MethodChannel hostChannel{link.host(), HostChannelNames::incomingCallPanel};
    LibraryChannelEnd library{link.library(), HostChannelNames::incomingCallPanel};
    FakeIncomingCallPanelView::State panel;
    IncomingCallPanelController controller{hostChannel,
                                           std::make_unique<FakeIncomingCallPanelView>(panel)};
};

// The palette in State is empty until applyPalette is called, so these checks show that building
// the controller already sends the view its first identity and colours.
TEST_F(IncomingCallPanelControllerTest, StartsHiddenWithTheDarkPaletteAndUnknownCaller) {
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(panel.callerName, QStringLiteral("Unknown"));
    EXPECT_EQ(panel.palette, IncomingCallPanelPalette::dark());
    EXPECT_TRUE(controller.callId().isEmpty());
}

TEST_F(IncomingCallPanelControllerTest, ShowPlacesThePanelAndAsksForAttention) {
    controller.show(QStringLiteral("c1"), QStringLiteral("Ada Lovelace"),
                    QStringLiteral("+1 555 0100"), kScreen);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.lastPosition, QPoint(1556, 892));
    EXPECT_EQ(panel.callerName, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(panel.callerNumber, QStringLiteral("+1 555 0100"));
    EXPECT_EQ(panel.attentionRequests, 1);

    // Another call replaces it in place; without a screen the panel stays where it was.
    controller.show(QStringLiteral("c2"), QString(), QStringLiteral("200"), std::nullopt);
    EXPECT_EQ(controller.callId(), QStringLiteral("c2"));
    EXPECT_EQ(panel.callerName, QStringLiteral("Unknown"));
    // The controller hands the missing position on instead of computing one or repeating the last;
    // leaving the window where it is falls to the view.
    EXPECT_EQ(panel.lastPosition, std::nullopt);
    // Only an empty name becomes Unknown; one made of spaces is passed on as it is.
    controller.show(QStringLiteral("c3"), QStringLiteral("   "), QStringLiteral("300"), kScreen);
    EXPECT_EQ(panel.callerName, QStringLiteral("   "));
}

TEST_F(IncomingCallPanelControllerTest, UpdateIdentityOnlyForTheVisibleCall) {
    controller.show(QStringLiteral("c1"), QStringLiteral("Ada"), QStringLiteral("100"), kScreen);
    controller.updateIdentity(QStringLiteral("c2"), QStringLiteral("Other"), QStringLiteral("2"));
    EXPECT_EQ(panel.callerName, QStringLiteral("Ada"));
    controller.updateIdentity(QStringLiteral("c1"), QString(), QStringLiteral("101"));
    EXPECT_EQ(panel.callerName, QStringLiteral("Unknown"));
    EXPECT_EQ(panel.callerNumber, QStringLiteral("101"));

    // The dismiss button hides the panel but keeps the call; updates then change nothing.
    panel.actions.dismiss();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(controller.callId(), QStringLiteral("c1"));
    // The id still matches here, so it is the hidden panel that blocks the update.
    controller.updateIdentity(QStringLiteral("c1"), QStringLiteral("Late"), QStringLiteral("9"));
    EXPECT_EQ(panel.callerName, QStringLiteral("Unknown"));
    // Lets any posted message arrive first; without this the list would be empty even if a message
    // had been sent.
    settleChannels();
    EXPECT_TRUE(library.received.empty());
}

TEST_F(IncomingCallPanelControllerTest, AnswerAndDeclineAreSentOncePerCall) {
    controller.show(QStringLiteral("c1"), QStringLiteral("Ada"), QStringLiteral("100"), kScreen);
    // The first answer sends the message, hides the panel and clears the call id, so the second
    // answer and the decline find no call and send nothing. This keeps a double click from
    // answering twice.
    panel.actions.answer();
    panel.actions.answer();
    panel.actions.decline();
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(controller.callId().isEmpty());

    controller.show(QStringLiteral("c2"), QStringLiteral("Bob"), QStringLiteral("200"), kScreen);
    panel.actions.decline();
    settleChannels();
    EXPECT_EQ(
        library.received,
        (std::vector<MethodCall>{
            {QStringLiteral("answer"), ChannelValue::Map{{QStringLiteral("callId"), "c1"}}},
            {QStringLiteral("decline"), ChannelValue::Map{{QStringLiteral("callId"), "c2"}}}}));
}

TEST_F(IncomingCallPanelControllerTest, DismissForgetsTheCallWithoutAMessage) {
    controller.show(QStringLiteral("c1"), QStringLiteral("Ada"), QStringLiteral("100"), kScreen);
    controller.dismiss();
    EXPECT_FALSE(panel.visible);
    panel.actions.answer();
    settleChannels();
    EXPECT_TRUE(library.received.empty());
}

// The host's handler of the panel channel, called from the library's side.
class IncomingCallPanelHandlerTest : public IncomingCallPanelControllerTest {
protected:
    IncomingCallPanelHandlerTest() {
        hostChannel.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
            handler.handle(call, responder);
        });
    }

    int settingsLogged = 0;
    IncomingCallPanelHandler handler{&controller,
                                     {.screenArea = [] { return std::optional(kScreen); },
                                      .logNotificationSettings = [this] { ++settingsLogged; }}};
};

// The rows share one panel and run in order, so each starts from the state left by the row before:
// the updates need the earlier show, and the last dismiss needs a visible panel to hide.
TEST_F(IncomingCallPanelHandlerTest, AnswersEveryMethodOfThePanelChannel) {
    const auto incomplete =
        MethodReply::failure("invalid_arguments", "Incoming call details are incomplete.");
    auto withoutNumber = call("c1", "Ada", "100");
    withoutNumber.erase(QStringLiteral("callerNumber"));
    auto numberNotText = call("c1", "Ada", "100");
    numberNotText[QStringLiteral("callerNumber")] = 100;
    auto extraKeys = call("c1", "Ada", "100");
    extraKeys[QStringLiteral("avatar")] = true;

    struct Row {
        const char* name;
        const char* method;
        ChannelValue argument;
        MethodReply reply;
        bool visibleAfter;
        const char* callerName;
    };
    // An incomplete show is refused with an error, while an incomplete or foreign update is
    // answered with success and changes nothing. After the final dismiss the name is still Ada L.,
    // because hiding doesn't reset the identity.
    const std::vector<Row> rows = {
        {"show without number", "show", withoutNumber, incomplete, false, "Unknown"},
        {"show with a number that is no text", "show", numberNotText, incomplete, false, "Unknown"},
        {"show with a list", "show", ChannelValue::List{}, incomplete, false, "Unknown"},
        {"dismiss while hidden", "dismiss", nullptr, MethodReply::success(), false, "Unknown"},
        {"show", "show", extraKeys, MethodReply::success(), true, "Ada"},
        {"update without number", "updateIdentity", withoutNumber, MethodReply::success(), true,
         "Ada"},
        {"update", "updateIdentity", call("c1", "Ada L.", "100"), MethodReply::success(), true,
         "Ada L."},
        {"update of another call", "updateIdentity", call("c9", "Eve", "9"), MethodReply::success(),
         true, "Ada L."},
        {"an unknown method", "ring", nullptr, MethodReply::notImplemented(), true, "Ada L."},
        {"dismiss", "dismiss", "ignored", MethodReply::success(), false, "Ada L."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(library.call(QString::fromUtf8(row.method), row.argument), row.reply);
        EXPECT_EQ(panel.visible, row.visibleAfter);
        EXPECT_EQ(panel.callerName, QString::fromUtf8(row.callerName));
    }
    // Four rows call show but only one is complete, so the panel is shown once and the
    // notification settings are logged once.
    EXPECT_EQ(panel.showCount, 1);
    EXPECT_EQ(settingsLogged, 1);
    EXPECT_EQ(panel.lastPosition, QPoint(1556, 892));
}

TEST_F(IncomingCallPanelHandlerTest, UpdateStyleReplacesThePaletteOnlyWhenComplete) {
    auto nine = darkPaletteMap();
    nine.erase(QStringLiteral("green"));
    nine[QStringLiteral("text")] = qint64{4294967295};
    // An incomplete map is still answered with success; the error is for an argument that is no
    // map, such as the list below.
    EXPECT_EQ(library.call(QStringLiteral("updateStyle"), nine), MethodReply::success());
    EXPECT_EQ(controller.palette(), IncomingCallPanelPalette::dark());

    EXPECT_EQ(
        library.call(QStringLiteral("updateStyle"), ChannelValue::List{darkPaletteMap()}),
        MethodReply::failure("invalid_arguments", "Incoming call panel colors are incomplete."));

    // Before any call: the hidden panel takes the colours, the next show uses them.
    auto greener = darkPaletteMap();
    greener[QStringLiteral("green")] = qint64{0xFF00FF00};
    EXPECT_EQ(library.call(QStringLiteral("updateStyle"), greener), MethodReply::success());
    auto expected = IncomingCallPanelPalette::dark();
    expected.green = 0xFF00FF00;
    EXPECT_EQ(controller.palette(), expected);
    EXPECT_EQ(panel.palette, expected);
    EXPECT_FALSE(panel.visible);
}

// With a null controller and no callbacks the handler still has to reply, since the library's end
// waits for an answer to each call.
TEST(IncomingCallPanelHandler, WithoutAPanelCallsAreStillAnswered) {
    nembra::testing::ensureCoreApplication();
    ChannelLink link;
    MethodChannel hostChannel(link.host(), HostChannelNames::incomingCallPanel);
    IncomingCallPanelHandler handler(nullptr, {});
    hostChannel.setHandler([&handler](const MethodCall& call, const MethodResponder& responder) {
        handler.handle(call, responder);
    });
    LibraryChannelEnd library(link.library(), HostChannelNames::incomingCallPanel);
    EXPECT_EQ(library.call(QStringLiteral("show"), call("c1", "Ada", "100")),
              MethodReply::success());
    EXPECT_EQ(library.call(QStringLiteral("updateStyle"), darkPaletteMap()),
              MethodReply::success());
    EXPECT_EQ(library.call(QStringLiteral("dismiss")), MethodReply::success());
}

}  // namespace
}  // namespace nembra::host
