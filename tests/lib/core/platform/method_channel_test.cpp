/*
 * Checks the message channels between the library and its desktop host. A link has two sides, and
 * channels of the same name on opposite sides exchange method calls and replies. A call is posted
 * to the event loop, handled on the other side, and answered through a responder whose reply is
 * posted back the same way. The tests therefore send first and then run the loop. They also fix
 * what a caller gets when there is no handler, no answer, no owner or no link.
 */
#include "lib/core/platform/method_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "support/qt_test_application.h"

namespace nembra {

void PrintTo(const ChannelValue& value, std::ostream* out) {
    *out << value.debugText().toStdString();
}

void PrintTo(const MethodReply& reply, std::ostream* out) {
    *out << reply.debugText().toStdString();
}

namespace {

using testing::ensureCoreApplication;

// Runs everything the link has posted, and what that posts in turn.
void settle() {
    // A call and its reply arrive as separate events, and a handler may post more, so one pass may
    // not be enough. The fixed count keeps a chain that goes on posting from hanging the test.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
}

class MethodChannelTest : public ::testing::Test {
protected:
    MethodChannelTest() { ensureCoreApplication(); }

    // Calls `method` from the library side and collects every reply that comes back.
    std::vector<MethodReply> callHost(const QString& method, ChannelValue argument = {}) {
        // Collecting into a list makes a missing or doubled reply visible in its size. The
        // callback refers to this local, so replies have to arrive within settle(). A test whose
        // handler answers later must call invoke itself, with storage that lives long enough.
        std::vector<MethodReply> replies;
        library.invoke(method, std::move(argument),
                       [&replies](const MethodReply& reply) { replies.push_back(reply); });
        settle();
        return replies;
    }

    // The channels are built from the two sides of the link, so the link is declared first; it is
    // then also destroyed after them.
    ChannelLink link;
    MethodChannel host{link.host(), QStringLiteral("test/channel")};
    MethodChannel library{link.library(), QStringLiteral("test/channel")};
};

ChannelValue::Map sampleMap() {
    // The entries cover text, a list of mixed numbers, a nested map and null. The first number,
    // 4294967295, does not fit a signed 32-bit integer.
    return {{QStringLiteral("callId"), "7"},
            {QStringLiteral("colours"), ChannelValue::List{qint64{4294967295}, -1, 0.5}},
            {QStringLiteral("nested"), ChannelValue::Map{{QStringLiteral("ok"), true}}},
            {QStringLiteral("nothing"), nullptr}};
}

TEST_F(MethodChannelTest, EveryKindOfValueArrivesUnchanged) {
    // The large negative number is -(2^53 + 1), which a double cannot hold: passing through one
    // would turn the final 3 into a 2. The rows with null, false, 0, empty text, empty list and
    // empty map must not be taken for one another.
    const std::vector<ChannelValue> values = {
        nullptr,
        true,
        false,
        0,
        qint64{-9'007'199'254'740'993},
        qint64{4294967295},
        0.1,
        -2.5e300,
        "",
        QStringLiteral("tel:+1 (555) 0100 – Zoë"),
        ChannelValue::List{},
        ChannelValue::List{"1", 2, 3.0, false, nullptr},
        ChannelValue::Map{},
        sampleMap(),
    };
    std::vector<MethodCall> received;
    host.setHandler([&received](const MethodCall& call, const MethodResponder& responder) {
        received.push_back(call);
        // Echoing the argument sends each value across twice, once in the call and once in the
        // reply.
        responder.success(call.argument);
    });
    for (const ChannelValue& value : values) {
        SCOPED_TRACE(value.debugText().toStdString());
        // The handler is installed once for all the rows, so the calls of the previous row have to
        // be cleared.
        received.clear();
        const auto replies = callHost(QStringLiteral("echo"), value);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], (MethodCall{QStringLiteral("echo"), value}));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], MethodReply::success(value));
    }
}

TEST(ChannelValue, ReadersAnswerOnlyForTheirOwnKind) {
    const ChannelValue text = "1";
    const ChannelValue integer = 1;
    const ChannelValue real = 1.0;
    // Readers do not convert: the text "1" is no integer, and neither 1 nor 1.0 can be read as the
    // other kind.
    EXPECT_EQ(text.integer(), std::nullopt);
    EXPECT_EQ(integer.real(), std::nullopt);
    EXPECT_EQ(real.integer(), std::nullopt);
    EXPECT_EQ(integer.boolean(), std::nullopt);
    EXPECT_EQ(integer.integer(), 1);
    EXPECT_EQ(real.real(), 1.0);
    // Integer 1 and real 1.0 are unequal, so the round-trip test would also notice a number that
    // changed its kind on the way.
    EXPECT_NE(integer, real);
    const ChannelValue map = sampleMap();
    EXPECT_EQ(*map.find(QStringLiteral("callId"))->text(), QStringLiteral("7"));
    EXPECT_EQ(map.find(QStringLiteral("absent")), nullptr);
    // Looking up a key in something that is not a map gives null, just like a key that is absent.
    EXPECT_EQ(text.find(QStringLiteral("callId")), nullptr);
}

TEST_F(MethodChannelTest, EveryKindOfReplyReachesTheCaller) {
    struct Row {
        const char* name;
        MethodReply reply;
    };
    const std::vector<Row> rows = {
        {"null", MethodReply::success()},
        {"text", MethodReply::success("Nembra handles phone links.")},
        {"list", MethodReply::success(ChannelValue::List{sampleMap(), sampleMap()})},
        {"error without details",
         MethodReply::failure("default_failed", "Default selection was not completed.")},
        {"error with details",
         MethodReply::failure("invalid_arguments", "Incoming call details are incomplete.",
                              sampleMap())},
        {"not implemented", MethodReply::notImplemented()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting a handler replaces the one from the previous row. It refers to the row, which
        // stays valid because callHost runs the loop before it returns.
        host.setHandler([&row](const MethodCall&, const MethodResponder& responder) {
            responder.reply(row.reply);
        });
        const auto replies = callHost(QStringLiteral("any"));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], row.reply);
    }
}

TEST(MethodReply, ErrorAndNotImplementedCarryNoSuccessValue) {
    const auto failure = MethodReply::failure("c", "m", 1);
    // A null pointer means that there is no success value at all. A success without an argument
    // still has a value, the null one, so callers must check the pointer before they read it.
    EXPECT_EQ(failure.value(), nullptr);
    EXPECT_EQ(failure.error()->details, ChannelValue(1));
    EXPECT_FALSE(failure.isNotImplemented());
    EXPECT_EQ(MethodReply::notImplemented().value(), nullptr);
    EXPECT_EQ(MethodReply::notImplemented().error(), nullptr);
    EXPECT_EQ(*MethodReply::success().value(), ChannelValue());
}

TEST_F(MethodChannelTest, ACallWithoutReceiverIsAnsweredNotImplemented) {
    // No handler is set on the host side, yet the caller still gets exactly one reply and is not
    // left waiting.
    const auto replies = callHost(QStringLiteral("getPending"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].isNotImplemented());

    // A channel of another name does not receive it either.
    MethodChannel other(link.host(), QStringLiteral("test/other"));
    // The answer 1 would reach the caller if calls were matched by side alone and not by name.
    other.setHandler([](const MethodCall&, const MethodResponder& r) { r.success(1); });
    EXPECT_TRUE(callHost(QStringLiteral("getPending")).at(0).isNotImplemented());
}

TEST_F(MethodChannelTest, BothDirectionsWorkOnOneChannel) {
    std::vector<QString> atLibrary;
    library.setHandler([&atLibrary](const MethodCall& call, const MethodResponder& responder) {
        atLibrary.push_back(call.method);
        responder.success();
    });
    // No callback is passed, so the handler's reply has nobody to go to; that is allowed.
    host.invoke(QStringLiteral("available"));
    settle();
    EXPECT_EQ(atLibrary, std::vector<QString>{QStringLiteral("available")});
    // The library's own handler does not receive what the library sends.
    EXPECT_TRUE(callHost(QStringLiteral("getPending")).at(0).isNotImplemented());
}

TEST_F(MethodChannelTest, ValuesCrossAsCopies) {
    std::optional<ChannelValue> seen;
    ChannelValue::Map kept;
    // Both sides change their map right after handing it over, while the message is still waiting
    // on the loop. A channel that kept a reference would deliver the changed "callId" instead of
    // "7".
    host.setHandler([&](const MethodCall& call, const MethodResponder& responder) {
        seen = call.argument;
        kept = sampleMap();
        responder.success(kept);
        kept[QStringLiteral("callId")] = "changed after the reply";
    });
    ChannelValue::Map argument = sampleMap();
    std::vector<MethodReply> replies;
    library.invoke(QStringLiteral("show"), argument,
                   [&replies](const MethodReply& reply) { replies.push_back(reply); });
    // The call has not been delivered yet, as settle() comes only after this line.
    argument[QStringLiteral("callId")] = "changed after the call";
    settle();
    EXPECT_EQ(seen, ChannelValue(sampleMap()));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], MethodReply::success(sampleMap()));
}

TEST_F(MethodChannelTest, CallsAndRepliesArriveOnTheLoopNeverInsideInvoke) {
    bool handled = false;
    host.setHandler([&handled](const MethodCall&, const MethodResponder& responder) {
        handled = true;
        responder.success();
    });
    bool replied = false;
    library.invoke(QStringLiteral("dismiss"), {},
                   [&replied](const MethodReply&) { replied = true; });
    // At this point invoke has only posted the call. A caller can rely on its callback not running
    // before invoke returns.
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
    settle();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(replied);
}

TEST_F(MethodChannelTest, HandlersRunInArrivalOrderAndEachCallIsAnsweredOnce) {
    std::vector<QString> order;
    std::vector<MethodResponder> waiting;
    host.setHandler([&](const MethodCall& call, const MethodResponder& responder) {
        order.push_back(call.method);
        // The copied responder keeps the call open after the handler has returned, so the answer
        // can be given later.
        waiting.push_back(responder);
    });
    std::vector<std::pair<QString, ChannelValue>> replies;
    for (const char* method : {"first", "second", "third"}) {
        library.invoke(QString::fromUtf8(method), {}, [&replies, method](const MethodReply& reply) {
            replies.emplace_back(QString::fromUtf8(method), *reply.value());
        });
    }
    settle();
    EXPECT_EQ(order, (std::vector<QString>{"first", "second", "third"}));
    // Answered later and out of order: each reply still reaches its own caller.
    ASSERT_EQ(waiting.size(), 3u);
    // Replies follow the order of the answers, not of the calls: 3, 1, 2. Each callback holds the
    // name of its own method, which shows that no reply went to another caller.
    waiting[2].success(3);
    waiting[0].success(1);
    waiting[0].success(100);  // a second answer is ignored
    waiting[1].success(2);
    // An error after a success is dropped like a second success, so the callback can read the
    // value without meeting an error reply.
    waiting[1].error("late", "ignored");
    settle();
    using Reply = std::pair<QString, ChannelValue>;
    EXPECT_EQ(replies, (std::vector<Reply>{{"third", 3}, {"first", 1}, {"second", 2}}));
    EXPECT_TRUE(waiting[0].hasReplied());
}

TEST_F(MethodChannelTest, AHandlerThatNeverAnswersLeavesANullReply) {
    // The responder is neither used nor kept, so once it is gone the call is answered with a null
    // success. This differs from a call without a handler, which is answered as not implemented.
    host.setHandler([](const MethodCall&, const MethodResponder&) {});
    const auto replies = callHost(QStringLiteral("forgotten"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], MethodReply::success());
}

TEST_F(MethodChannelTest, ACallArrivingDuringANestedLoopWaitsForTheRunningHandler) {
    std::vector<QString> events;
    host.setHandler([&events](const MethodCall& call, const MethodResponder& responder) {
        events.push_back(call.method + QStringLiteral(" begins"));
        if (call.method == QStringLiteral("first")) {
            // The second call is already on its way when the first handler runs the loop. If it
            // were delivered here, "second begins" would come before "first ends".
            settle();  // e.g. a modal dialog
        }
        events.push_back(call.method + QStringLiteral(" ends"));
        responder.success();
    });
    // Both calls are sent before the loop runs, so the second is waiting by the time the first
    // handler starts its nested loop.
    library.invoke(QStringLiteral("first"));
    library.invoke(QStringLiteral("second"));
    settle();
    EXPECT_EQ(events,
              (std::vector<QString>{"first begins", "first ends", "second begins", "second ends"}));
}

TEST_F(MethodChannelTest, CallsAreAnsweredWithNullOnceTheOwnerIsGone) {
    struct Row {
        const char* name;
        std::function<void(MethodChannel&, int& handled)> install;
        std::function<void()> dropOwner;
    };
    // Both owners are made outside the rows, so that the row's last function can destroy them
    // while the handler is still installed.
    auto qtOwner = std::make_unique<QObject>();
    auto sharedOwner = std::make_shared<int>(0);
    const std::vector<Row> rows = {
        {"QObject owner",
         [&](MethodChannel& channel, int& handled) {
             channel.setHandler(qtOwner.get(),
                                [&handled](const MethodCall&, const MethodResponder& r) {
                                    ++handled;
                                    // Answering "not implemented" makes the living handler's reply
                                    // differ from the null success that is expected once the owner
                                    // is gone.
                                    r.notImplemented();
                                });
         },
         [&] { qtOwner.reset(); }},
        {"shared owner",
         [&](MethodChannel& channel, int& handled) {
             // The channel gets a weak pointer, so the handler does not keep its owner alive.
             // While the owner exists, the handler receives it as its first argument.
             channel.setHandler(std::weak_ptr<int>(sharedOwner),
                                [&handled](int&, const MethodCall&, const MethodResponder& r) {
                                    ++handled;
                                    r.notImplemented();
                                });
         },
         [&] { sharedOwner.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int handled = 0;
        row.install(host, handled);
        EXPECT_TRUE(callHost(QStringLiteral("show")).at(0).isNotImplemented());
        row.dropOwner();
        const auto replies = callHost(QStringLiteral("show"));
        ASSERT_EQ(replies.size(), 1u);
        // The handler is still registered but its owner is gone, so the reply is a null success
        // and not the "not implemented" of a channel without a handler. The count stays at 1, as
        // only the first call reached the handler.
        EXPECT_EQ(replies[0], MethodReply::success());
        EXPECT_EQ(handled, 1);
    }
}

TEST_F(MethodChannelTest, DestroyingAChannelRemovesOnlyItsOwnHandler) {
    // Three objects share this name on the host side: the fixture's own, the panel and the
    // short-lived sender. Only the panel sets a handler, so the end of the sender must leave it in
    // place.
    auto panel = std::make_unique<MethodChannel>(link.host(), QStringLiteral("test/channel"));
    panel->setHandler([](const MethodCall&, const MethodResponder& r) { r.success("panel"); });
    // A second object for the same name on the same side, without a handler of its own.
    { MethodChannel sender(link.host(), QStringLiteral("test/channel")); }
    EXPECT_EQ(callHost(QStringLiteral("show")).at(0), MethodReply::success("panel"));
    // Removing the object that set the handler leaves the name without one, although the fixture's
    // channel still exists.
    panel.reset();
    EXPECT_TRUE(callHost(QStringLiteral("show")).at(0).isNotImplemented());
}

TEST_F(MethodChannelTest, RepliesToADestroyedCallerAreDropped) {
    host.setHandler([](const MethodCall&, const MethodResponder& r) { r.success(); });
    int replies = 0;
    {
        // The caller is gone before the loop runs, so its callback must not be called when the
        // reply comes back. The counter lies outside the block to be readable afterwards.
        MethodChannel caller(link.library(), QStringLiteral("test/channel"));
        caller.invoke(QStringLiteral("getPending"), {},
                      [&replies](const MethodReply&) { ++replies; });
    }
    settle();
    EXPECT_EQ(replies, 0);
}

TEST(MethodChannelLink, WhatIsOnTheWayWhenTheLinkGoesIsDropped) {
    ensureCoreApplication();
    int handled = 0;
    {
        ChannelLink link;
        MethodChannel host(link.host(), QStringLiteral("x"));
        host.setHandler([&handled](const MethodCall&, const MethodResponder&) { ++handled; });
        MethodChannel library(link.library(), QStringLiteral("x"));
        // The loop does not run before the block ends, so this call is still waiting when the two
        // channels and then the link are destroyed.
        library.invoke(QStringLiteral("show"));
    }
    settle();
    EXPECT_EQ(handled, 0);
    // A messenger without a link drops what is sent.
    MethodChannel detached(ChannelMessenger{}, QStringLiteral("x"));
    // Without a link even the callback is not called, unlike a call on a link where nobody
    // receives. Code that waits for a reply cannot count on one here.
    detached.invoke(QStringLiteral("show"), {}, [&handled](const MethodReply&) { ++handled; });
    settle();
    EXPECT_EQ(handled, 0);
}

TEST(HostChannelNames, AreTheThreeChannelsOfTheHost) {
    // The names are written out because a channel only reaches a partner of exactly the same name.
    // Changing a constant makes this test fail until the expected text is changed as well.
    EXPECT_EQ(HostChannelNames::phoneLinks, QStringLiteral("nembra.desktop/phone_links"));
    EXPECT_EQ(HostChannelNames::powerEvents, QStringLiteral("nembra.desktop/power_events"));
    EXPECT_EQ(HostChannelNames::incomingCallPanel,
              QStringLiteral("nembra.desktop/incoming_call_panel"));
}

}  // namespace
}  // namespace nembra
