/*
 * Drives the file chooser against a fake portal on a private bus. The fake records the calls it
 * gets and answers with a response code and URIs, which a test sets beforehand or sends by hand. A
 * chosen file comes back as a local path and a cancel as no value, while the other endings tried
 * here throw std::runtime_error. The timing of the answer matters too: it may come before the
 * method reply or long after it.
 */
#include "lib/core/portal/portal_file_chooser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_file_chooser_portal.h"
#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::FakeFileChooserPortal;

// The fake records a filter as its name and numbered patterns, 0 for a glob and 1 for a MIME type,
// so this one reads "PNG photo|0:*.png,1:image/png".
const PortalFileFilter kPng{.name = "PNG photo", .globs = {"*.png"}, .mimeTypes = {"image/png"}};

class PortalFileChooserTest : public ::testing::Test {
protected:
    PortalFileChooserTest() { testing::ensureCoreApplication(); }
    // The members are built before this runs, so a daemon or portal that did not start is caught
    // here and the test body is skipped.
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(portal.registered());
    }
    // Returns only when the dialog has ended, so a test sets portal.answer before calling it.
    std::optional<QString> open() {
        return testing::runTask(chooser.openFile(
            {.title = "PNG photo", .acceptLabel = "Choose photo", .filters = {kPng}}));
    }
    // Turns the exception into text, so that one test can check several failures in a row. A
    // cancel does not throw and would give "no failure".
    QString failureOf() {
        try {
            open();
        } catch (const std::runtime_error& failure) {
            return QString::fromStdString(failure.what());
        }
        return "no failure";
    }

    // The order matters: portal and chooser take connections from bus, and chooser also needs the
    // portal's service name. Destruction runs the other way, so bus goes last.
    testing::PrivateDbusDaemon bus;
    FakeFileChooserPortal portal{bus.connect("portal"),
                                 QStringLiteral("org.nembra.test.Portal.p%1").arg(::getpid())};
    PortalFileChooser chooser{bus.connect("chooser"), portal.service()};
};

TEST_F(PortalFileChooserTest, AsksForOnePngAndGivesTheChosenPath) {
    portal.answer = FakeFileChooserPortal::Answer{.uris = {"file:///home/ada/Pictures/me.png"}};
    EXPECT_EQ(open(), "/home/ada/Pictures/me.png");
    ASSERT_EQ(portal.calls.size(), 1u);
    const FakeFileChooserPortal::Call& call = portal.calls[0];
    EXPECT_EQ(call.title, "PNG photo");
    EXPECT_EQ(call.acceptLabel, "Choose photo");
    EXPECT_FALSE(call.multiple);
    EXPECT_EQ(call.filters, QStringList{"PNG photo|0:*.png,1:image/png"});
    EXPECT_EQ(call.currentFilter, "PNG photo|0:*.png,1:image/png");
    // The chooser can work out the path of its first request from the token alone, without waiting
    // for the reply.
    EXPECT_EQ(call.requestPath, chooser.requestPath("nembra1"));
}

TEST_F(PortalFileChooserTest, TheSaveDialogProposesTheNameAndGivesThePathToWrite) {
    portal.answer = FakeFileChooserPortal::Answer{.uris = {"file:///home/ada/report.json"}};
    const PortalFileFilter json{.name = "JSON", .globs = {"*.json"}};
    EXPECT_EQ(testing::runTask(chooser.saveFile({.title = "Save report",
                                                 .acceptLabel = "Save",
                                                 .currentName = "nembra-diagnostics.json",
                                                 .filters = {json}})),
              "/home/ada/report.json");
    ASSERT_EQ(portal.calls.size(), 1u);
    EXPECT_EQ(portal.calls[0].method, "SaveFile");
    EXPECT_EQ(portal.calls[0].currentName, "nembra-diagnostics.json");
    EXPECT_EQ(portal.calls[0].filters, QStringList{"JSON|0:*.json"});
}

TEST_F(PortalFileChooserTest, HearsAnAnswerThatComesBeforeTheReply) {
    portal.answer = FakeFileChooserPortal::Answer{.uris = {"file:///tmp/a.png"}};
    // The answer is a signal on the request path. A chooser that subscribed only after the reply
    // would miss this one and wait on.
    portal.answerBeforeReply = true;
    EXPECT_EQ(open(), "/tmp/a.png");
}

TEST_F(PortalFileChooserTest, FollowsTheRequestPathThePortalGives) {
    // The portal now uses a path other than the one the chooser worked out, so the chooser has to
    // listen on the path in the reply.
    portal.ownRequestPath = true;
    std::optional<QString> chosen;
    bool done = false;
    const PortalOpenFileRequest request{.title = "PNG photo", .filters = {kPng}};
    // The coroutine reads its captures through the lambda, which must outlive it.
    const auto wait = [&]() -> QCoro::Task<> {
        chosen = co_await chooser.openFile(request);
        done = true;
    };
    // Held in a local instead of going through runTask, because the test must act while the dialog
    // is still open.
    QCoro::Task<> waiting = wait();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !portal.calls.empty(); }));
    // The user takes a moment; meanwhile the reply reaches the chooser.
    testing::processEventsUntil([] { return false; }, 200);
    portal.respond({.uris = {"file:///tmp/b.png"}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_EQ(chosen, "/tmp/b.png");
}

TEST_F(PortalFileChooserTest, ACancelGivesNoneAndOtherEndsFail) {
    // In the portal protocol 1 is a cancel by the user and 2 any other ending. Only the cancel is
    // a normal result; 2 throws with the code in its text.
    portal.answer = FakeFileChooserPortal::Answer{.response = 1};
    EXPECT_EQ(open(), std::nullopt);
    portal.answer = FakeFileChooserPortal::Answer{.response = 2};
    EXPECT_EQ(failureOf(), "The file dialog ended without a file (2)");
    // A web address has no local path, and two files are more than were asked for; both end in the
    // same error.
    portal.answer = FakeFileChooserPortal::Answer{.uris = {"https://example.com/a.png"}};
    EXPECT_EQ(failureOf(), "The file dialog did not give one local file");
    portal.answer = FakeFileChooserPortal::Answer{.uris = {"file:///a.png", "file:///b.png"}};
    EXPECT_EQ(failureOf(), "The file dialog did not give one local file");
}

TEST_F(PortalFileChooserTest, AMissingPortalFails) {
    PortalFileChooser nowhere{bus.connect("nowhere"), "org.nembra.test.NoPortal"};
    try {
        testing::runTask(nowhere.openFile({.title = "PNG photo"}));
        FAIL() << "opened without a portal";
    } catch (const std::runtime_error& failure) {
        EXPECT_TRUE(QString::fromStdString(failure.what())
                        .startsWith("The file dialog could not be opened"));
    }
}

}  // namespace
}  // namespace nembra
