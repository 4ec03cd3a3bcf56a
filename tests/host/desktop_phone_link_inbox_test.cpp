/*
 * Tests the queue that holds phone links until the library side acknowledges them, and the choice
 * of the default link program. Links enter through receive, a message announces each one or its
 * refusal, and getPending and acknowledge calls come back over an in-process channel. Messages
 * travel through the event loop, so a test settles the channels before it looks at what was
 * received. A scripted handler stands in for the desktop in most tests; the last ones look up
 * xdg-mime through a changed PATH and find a fake one or none.
 */
#include "host/desktop_phone_link_inbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>

#include "host/default_link_handler.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "library_channel_end.h"
#include "recording_host_log.h"
#include "support/fake_time.h"

namespace nembra::host {
namespace {

using nembra::testing::LibraryChannelEnd;
using nembra::testing::settleChannels;

// Answers each scheme from a script, later on the loop, and remembers what was asked.
class ScriptedDefaultLinkHandler final : public DefaultLinkHandler {
public:
    void makeDefault(const QString& scheme, std::function<void(bool)> done) override {
        asked.push_back(scheme);
        // An exhausted script answers false, so a test without answers sees a failed selection.
        const bool succeeded = answers.empty() ? false : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        // Queued so that done runs after makeDefault has returned, as a desktop's answer would; a
        // test can destroy the inbox in between. succeeded is captured by value because the local
        // is gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, succeeded] { done(succeeded); },
            Qt::QueuedConnection);
    }

    std::deque<bool> answers;
    std::vector<QString> asked;
};

// Expects a list of maps that each hold an id; both lookups are dereferenced unchecked. The order
// of the entries is kept.
ChannelValue::List ids(const ChannelValue& entries) {
    ChannelValue::List found;
    for (const ChannelValue& entry : *entries.list()) {
        found.push_back(*entry.find(QStringLiteral("id")));
    }
    return found;
}

class DesktopPhoneLinkInboxTest : public ::testing::Test {
protected:
    DesktopPhoneLinkInboxTest() {
        nembra::testing::ensureCoreApplication();
        inbox->attach(link.host());
    }

    ChannelValue pending() { return *library.call(QStringLiteral("getPending")).value(); }

    nembra::testing::FakeTime time;
    nembra::testing::RecordingHostLog log;
    ScriptedDefaultLinkHandler defaults;
    ChannelLink link;
    // Built from time, log and defaults, which are declared earlier and therefore outlive it. One
    // test resets this pointer to end the inbox early.
    std::shared_ptr<DesktopPhoneLinkInbox> inbox =
        std::make_shared<DesktopPhoneLinkInbox>(time, log, defaults);
    LibraryChannelEnd library{link.library(), HostChannelNames::phoneLinks};
};

TEST_F(DesktopPhoneLinkInboxTest, EntriesCarryIdLinkAndArrivalTime) {
    inbox->receive(QStringLiteral("tel:+15550100"));
    time.advance(std::chrono::milliseconds(1500));
    inbox->receive(QStringLiteral("callto://5550101"));
    // A fresh FakeTime still reads the starting instant, while the fixture's own clock has moved
    // on 1500 ms.
    const qint64 start = nembra::testing::FakeTime().now().toMSecsSinceEpoch();
    const ChannelValue::List expected = {
        ChannelValue::Map{{QStringLiteral("id"), "1"},
                          {QStringLiteral("uri"), "tel:+15550100"},
                          {QStringLiteral("receivedAt"), start}},
        ChannelValue::Map{{QStringLiteral("id"), "2"},
                          {QStringLiteral("uri"), "callto://5550101"},
                          {QStringLiteral("receivedAt"), start + 1500}},
    };
    EXPECT_EQ(pending(), ChannelValue(expected));
    // Fetching does not take them away.
    EXPECT_EQ(pending(), ChannelValue(expected));
}

TEST_F(DesktopPhoneLinkInboxTest, AtMostEightWaitAndIdsAreNeverReused) {
    for (int link = 1; link <= 9; ++link) {
        inbox->receive(QStringLiteral("tel:%1").arg(link));
    }
    settleChannels();
    // The ninth link, tel:9, is the one refused; those already waiting keep their places.
    EXPECT_EQ(ids(pending()), (ChannelValue::List{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(log.lines.last(),
              QStringLiteral("[PhoneLinks] dropped a link: 8 links are already waiting"));
    EXPECT_EQ(library.received.back(),
              (MethodCall{QStringLiteral("dropped"),
                          ChannelValue::Map{{QStringLiteral("message"),
                                             "A phone link is already waiting. Cancel it before "
                                             "opening another."}}}));

    EXPECT_EQ(library.call(QStringLiteral("acknowledge"), ChannelValue::List{"3"}),
              MethodReply::success());
    inbox->receive(QStringLiteral("tel:10"));
    // Removing 3 made room for one. tel:10 gets id 9: the freed 3 is not handed out again, and the
    // refused tel:9 had used none.
    EXPECT_EQ(ids(pending()), (ChannelValue::List{"1", "2", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(DesktopPhoneLinkInboxTest, LinksThatCannotBeTakenAreDroppedWithTheReasonLogged) {
    struct Row {
        const char* name;
        QString link;
        bool accepted;
        const char* reason;
    };
    const QString tel = QStringLiteral("tel:");
    // The limit counts UTF-8 bytes, not characters: "tel:" plus 2044 digits is exactly 2048 and
    // passes, one digit more fails, and 1000 euro signs make 3000 bytes.
    const std::vector<Row> rows = {
        {"2048 bytes", tel + QString(2044, QLatin1Char('1')), true, nullptr},
        {"2049 bytes", tel + QString(2045, QLatin1Char('1')), false,
         "it is longer than 2048 bytes"},
        {"1000 three-byte characters", QString(1000, QChar(0x20AC)), false,
         "it is longer than 2048 bytes"},
        {"empty", QString(), false, "it is empty"},
        {"NUL", QStringLiteral("tel:555") + QChar(u'\0') + QStringLiteral("0100"), false,
         "it holds a NUL character"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The inbox lives through all rows, so the records are emptied and the entry count is
        // taken anew each time.
        log.lines.clear();
        library.received.clear();
        const auto before = inbox->entries().size();
        inbox->receive(row.link);
        settleChannels();
        EXPECT_EQ(inbox->entries().size(), before + (row.accepted ? 1 : 0));
        ASSERT_EQ(library.received.size(), 1u);
        if (row.accepted) {
            EXPECT_EQ(library.methods(), std::vector<QString>{"available"});
        } else {
            EXPECT_EQ(log.lines,
                      QStringList{QStringLiteral("[PhoneLinks] dropped a link: ") + row.reason});
            EXPECT_EQ(library.received[0],
                      (MethodCall{
                          QStringLiteral("dropped"),
                          ChannelValue::Map{{QStringLiteral("message"), "Invalid phone link."}}}));
        }
    }
    // Dropped links used no id.
    inbox->receive(QStringLiteral("tel:1"));
    EXPECT_EQ(ids(pending()), (ChannelValue::List{"1", "2"}));
}

TEST_F(DesktopPhoneLinkInboxTest, AvailableAfterEachLinkAndOnAttachWhenLinksWait) {
    inbox->receive(QStringLiteral("tel:1"));
    inbox->receive(QStringLiteral("tel:2"));
    settleChannels();
    EXPECT_EQ(library.methods(), (std::vector<QString>{"available", "available"}));

    // Links that came before the library's side was there are announced on attach.
    ChannelLink later;
    auto early = std::make_shared<DesktopPhoneLinkInbox>(time, log, defaults);
    early->receive(QStringLiteral("tel:3"));
    LibraryChannelEnd laterLibrary(later.library(), HostChannelNames::phoneLinks);
    early->attach(later.host());
    settleChannels();
    // The receive before attach reached nobody, so the single message comes from attach.
    EXPECT_EQ(laterLibrary.methods(), std::vector<QString>{"available"});

    // Nothing to announce: nothing is sent.
    ChannelLink empty;
    LibraryChannelEnd emptyLibrary(empty.library(), HostChannelNames::phoneLinks);
    std::make_shared<DesktopPhoneLinkInbox>(time, log, defaults)->attach(empty.host());
    settleChannels();
    EXPECT_TRUE(emptyLibrary.received.empty());
}

TEST_F(DesktopPhoneLinkInboxTest, AcknowledgeRemovesTheNamedEntriesOnly) {
    for (int link = 1; link <= 3; ++link) {
        inbox->receive(QStringLiteral("tel:%1").arg(link));
    }
    struct Row {
        const char* name;
        ChannelValue argument;
        ChannelValue::List left;
    };
    // The rows share one inbox, so each left list builds on the row before. Ids match as texts
    // only: the number 2 removes nothing, while the text 2 does when it is in a list. Naming an id
    // already gone is harmless.
    const std::vector<Row> rows = {
        {"a text instead of a list", "2", {"1", "2", "3"}},
        {"null", nullptr, {"1", "2", "3"}},
        {"unknown ids and non-texts", ChannelValue::List{"7", 2, nullptr}, {"1", "2", "3"}},
        {"the middle one", ChannelValue::List{"2"}, {"1", "3"}},
        {"again, and the last", ChannelValue::List{"2", "3"}, {"1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(library.call(QStringLiteral("acknowledge"), row.argument),
                  MethodReply::success());
        EXPECT_EQ(ids(pending()), row.left);
    }
}

TEST_F(DesktopPhoneLinkInboxTest, UnknownMethodsAreNotImplemented) {
    EXPECT_TRUE(library.call(QStringLiteral("receive")).isNotImplemented());
}

TEST_F(DesktopPhoneLinkInboxTest, AChooseDefaultOutlivingTheInboxIsAnsweredWithNull) {
    defaults.answers = {true, true};
    std::optional<MethodReply> reply;
    // library.call hands back a finished reply, so a separate channel object makes this call and
    // stores the answer, leaving time to end the inbox before it comes.
    MethodChannel caller(link.library(), HostChannelNames::phoneLinks);
    caller.invoke(QStringLiteral("chooseDefault"), {},
                  [&reply](const MethodReply& answer) { reply = answer; });
    // The call is with the inbox, the desktop has not answered yet.
    QCoreApplication::processEvents();
    ASSERT_EQ(defaults.asked, std::vector<QString>{"tel"});
    inbox.reset();
    ASSERT_TRUE(nembra::testing::processEventsUntil([&reply] { return reply.has_value(); }));
    EXPECT_EQ(*reply, MethodReply::success());
    // The second true in the script stays unused: with the inbox gone, tel's success does not lead
    // on to callto.
    EXPECT_EQ(defaults.asked, std::vector<QString>{"tel"});
}

TEST_F(DesktopPhoneLinkInboxTest, ChooseDefaultSetsTelThenCallto) {
    struct Row {
        const char* name;
        std::deque<bool> answers;
        std::vector<QString> asked;
        MethodReply reply;
    };
    // callto is asked only after tel succeeded. Losing callto still counts as success with a
    // different text, whereas losing tel is an error and ends the attempt.
    const std::vector<Row> rows = {
        {"both set",
         {true, true},
         {"tel", "callto"},
         MethodReply::success("Nembra handles phone links.")},
        {"callto failed",
         {true, false},
         {"tel", "callto"},
         MethodReply::success("Nembra handles tel: links; callto: selection was not completed.")},
        {"tel failed",
         {false},
         {"tel"},
         MethodReply::failure("default_failed", "Default selection was not completed.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.answers = row.answers;
        defaults.asked.clear();
        EXPECT_EQ(library.call(QStringLiteral("chooseDefault"), "ignored"), row.reply);
        EXPECT_EQ(defaults.asked, row.asked);
    }
}

// A stand-in for xdg-mime on the PATH: records its arguments and fails for the scheme named in
// FAKE_XDG_MIME_FAIL.
class FakeXdgMime {
public:
    FakeXdgMime() : savedPath_(qgetenv("PATH")) {
        const QString script = folder_.filePath(QStringLiteral("xdg-mime"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // Each call appends one line with a bar after every argument, such as
        // "default|name|type|". The third argument is the link type, and exit code 4 reports
        // failure for the chosen scheme. arg fills both %1 places with the calls file and leaves
        // %s alone.
        file.write(
            QStringLiteral("#!/bin/sh\n"
                           "printf '%s|' \"$@\" >> '%1'\n"
                           "echo >> '%1'\n"
                           "[ \"$3\" = \"x-scheme-handler/$FAKE_XDG_MIME_FAIL\" ] && exit 4\n"
                           "exit 0\n")
                .arg(callsFile())
                .toUtf8());
        // Closed before it is run, so that the whole script is on disk. Without the owner's
        // execute bit set next it could not be started.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes in front, so this script is found before a real xdg-mime.
        qputenv("PATH", folder_.path().toUtf8() + ':' + savedPath_);
    }
    // PATH is put back before the members go, so it does not name a deleted folder.
    ~FakeXdgMime() {
        qputenv("PATH", savedPath_);
        qunsetenv("FAKE_XDG_MIME_FAIL");
    }

    // A child process takes over the environment when it starts, so this has to come before
    // makeDefault. It names one scheme at a time.
    void failFor(const QByteArray& scheme) { qputenv("FAKE_XDG_MIME_FAIL", scheme); }

    QStringList calls() const {
        QFile file(callsFile());
        file.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The text ends with a newline, which leaves an empty last piece after the split.
        lines.removeAll(QString());
        return lines;
    }

private:
    QString callsFile() const { return folder_.filePath(QStringLiteral("calls")); }

    QTemporaryDir folder_;
    QByteArray savedPath_;
};

TEST(XdgDefaultLinkHandler, RunsXdgMimeWithAFixedArgumentList) {
    nembra::testing::ensureCoreApplication();
    FakeXdgMime xdgMime;
    XdgDefaultLinkHandler handler;
    std::vector<bool> results;
    const auto record = [&results](bool succeeded) { results.push_back(succeeded); };

    handler.makeDefault(QStringLiteral("tel"), record);
    // Waiting for the first result keeps the order of results fixed and lets the first script end
    // before the environment changes.
    ASSERT_TRUE(nembra::testing::processEventsUntil([&] { return results.size() == 1; }));
    xdgMime.failFor("callto");
    handler.makeDefault(QStringLiteral("callto"), record);
    ASSERT_TRUE(nembra::testing::processEventsUntil([&] { return results.size() == 2; }));

    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(xdgMime.calls(),
              (QStringList{"default|com.nembra.Softphone.desktop|x-scheme-handler/tel|",
                           "default|com.nembra.Softphone.desktop|x-scheme-handler/callto|"}));
}

TEST(XdgDefaultLinkHandler, AMissingXdgMimeIsAFailure) {
    nembra::testing::ensureCoreApplication();
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    std::optional<bool> result;
    // The handler is a temporary that is gone when the loop runs, so the answer has to arrive
    // without it.
    XdgDefaultLinkHandler().makeDefault(QStringLiteral("tel"),
                                        [&result](bool succeeded) { result = succeeded; });
    const bool answered = nembra::testing::processEventsUntil([&] { return result.has_value(); });
    // Restored before the assertion, which would leave the test on failure with PATH still
    // changed.
    qputenv("PATH", savedPath);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*result);
}

TEST_F(DesktopPhoneLinkInboxTest, ChooseDefaultThroughXdgMime) {
    FakeXdgMime xdgMime;
    XdgDefaultLinkHandler xdg;
    auto real = std::make_shared<DesktopPhoneLinkInbox>(time, log, xdg);
    ChannelLink otherLink;
    real->attach(otherLink.host());
    LibraryChannelEnd otherLibrary(otherLink.library(), HostChannelNames::phoneLinks);
    xdgMime.failFor("tel");
    EXPECT_EQ(otherLibrary.call(QStringLiteral("chooseDefault")),
              MethodReply::failure("default_failed", "Default selection was not completed."));
    // One recorded call shows that callto was not tried after tel failed.
    EXPECT_EQ(xdgMime.calls().size(), 1);
}

}  // namespace
}  // namespace nembra::host
