/*
 * Tests TroubleshootingModel, which lists and filters the log, changes capture settings, and
 * builds a JSON report to save or copy. The rig supplies the log, session, platform and clock that
 * the model works on. Actions run asynchronously and one at a time, so a test starts one, calls
 * settle() until busy() is false, and then reads the status line or what the platform received.
 * The last tests reach the same model through its QML view.
 */
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/features/softphone/presentation/screens/diagnostics_report.h"
#include "support/log_mentions.h"
#include "support/run_task.h"
#include "support/ui/fake_troubleshooting.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

// The keys of the report's object at `depth`, in the order they are written.
QStringList keysAt(const QString& text, int depth) {
    QStringList keys;
    // Works on the text because a parsed QJsonObject sorts its keys and loses the written order.
    // Depth is told from the indentation of two blanks a level: depth 1 needs exactly two blanks
    // before the quote, so keys of nested objects do not match.
    const QRegularExpression line(QStringLiteral("^ {%1}\"([^\"]+)\": ").arg(2 * depth),
                                  QRegularExpression::MultilineOption);
    for (const auto& match : line.globalMatch(text)) {
        keys.append(match.captured(1));
    }
    return keys;
}

// The rig is a base class, so its log, platform, session and time outlive the models made in the
// test bodies.
class TroubleshootingModelTest : public ::testing::Test, public testing::TroubleshootingRig {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }

    std::unique_ptr<TroubleshootingModel> makeModel() {
        // Made on the heap so that a test can destroy the model in the middle of an action.
        return std::make_unique<TroubleshootingModel>(services());
    }

    // Until the held save dialog has been asked for.
    void waitForTheDialog() {
        // settle() would not do here, because the action stays busy while the dialog is held. The
        // loop gives up after 20 rounds, so callers must assert that a name was suggested.
        for (int i = 0; i < 20 && platform.suggested.isEmpty(); ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Lets the running action end.
    void settle(TroubleshootingModel& model) {
        // Fake time has to move along with the event loop, since a timer on that clock would never
        // fire by itself. The limit of 200 rounds, 20 seconds of fake time, keeps a stuck action
        // from hanging the test.
        for (int i = 0; i < 200 && model.busy(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            time.advance(std::chrono::milliseconds(100));
        }
    }
};

TEST_F(TroubleshootingModelTest, ShowsTheNewest200Of1000) {
    for (int i = 0; i < 1000; ++i) {
        log.write(LogSeverity::warning, LogSource::sip, QStringLiteral("entry %1").arg(i));
    }
    auto model = makeModel();
    // Attached before the filter changes, so that it watches the row updates and aborts on any
    // breach of the item model rules.
    QAbstractItemModelTester tester(model->entries(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With only sip entries left, the total is the 1000 written above. The list shows the newest
    // 200 of them, which are 999 down to 800.
    model->setSourceFilter("sip");
    EXPECT_EQ(model->countLine(), "Showing 200 of 1000 matching entries · newest first");
    EXPECT_EQ(model->entries()->shown().first().message(), "entry 999");
    EXPECT_EQ(model->entries()->shown().last().message(), "entry 800");
    EXPECT_TRUE(model->logsTitle().startsWith("Recent logs ("));
}

TEST_F(TroubleshootingModelTest, LevelSourceAndCaseBlindSearchFilters) {
    log.write(LogSeverity::info, LogSource::sip, "register sent", {.essential = true});
    log.write(LogSeverity::warning, LogSource::sip, "Register refused");
    log.write(LogSeverity::error, LogSource::network, "REGISTER timed out");
    log.write(LogSeverity::error, LogSource::audio, "device lost");
    auto model = makeModel();
    auto messages = [&] {
        QStringList list;
        for (const AppLogEntry& entry : model->entries()->shown()) {
            list.append(entry.message());
        }
        return list;
    };
    // The level is a minimum, not an exact match: errors pass too, and only the info entry drops
    // out.
    model->setLevelFilter("warning");
    EXPECT_EQ(messages(), (QStringList{"device lost", "REGISTER timed out", "Register refused"}));
    // The search works on top of the level filter and ignores case, so "Register refused" stays
    // and "device lost" goes.
    model->setSearch("REGISTER");
    EXPECT_EQ(messages(), (QStringList{"REGISTER timed out", "Register refused"}));
    // Clearing the level brings the info entry back while the search still applies, so "device
    // lost" remains hidden.
    model->setLevelFilter("");
    EXPECT_EQ(messages(), (QStringList{"REGISTER timed out", "Register refused", "register sent"}));
    model->setSourceFilter("sip");
    EXPECT_EQ(messages(), (QStringList{"Register refused", "register sent"}));
    model->setSearch("");
    model->setSourceFilter("");
    // Compared with the log's own size rather than a fixed four, so entries from elsewhere would
    // not break the check.
    EXPECT_EQ(model->entries()->matching(), static_cast<int>(log.entries().size()));
}

TEST_F(TroubleshootingModelTest, ReportKeysInOrderWithTheReportTimeVersion) {
    // These two values must come back in the report as the status code 403 and the api state
    // "connected".
    session.facts.registrationStatusCode = 403;
    session.synchronized = true;
    auto model = makeModel();
    const QString text = testing::runTask(model->report());
    EXPECT_EQ(keysAt(text, 1),
              (QStringList{"format", "app", "platform", "version", "build", "mode",
                           "runtimeVersion", "persistence", "previousLaunch", "events",
                           "generatedAt", "connection", "troubleshooting"}));
    const QJsonObject report = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(report["platform"], "linux");
    EXPECT_EQ(report["version"], "2.1.0");
    EXPECT_EQ(report["build"], "57");
    EXPECT_EQ(report["connection"].toObject()["registrationStatusCode"], 403);
    EXPECT_EQ(report["connection"].toObject()["api"], "connected");
    const qsizetype connection = text.indexOf("\"connection\": {");
    // Cut at the first closing brace, because keysAt() would otherwise also collect the
    // second-level keys of other objects. This holds only while "connection" contains no nested
    // object.
    const QString connectionText = text.mid(connection, text.indexOf('}', connection) - connection);
    EXPECT_EQ(keysAt(connectionText, 2),
              (QStringList{"status", "networkAvailable", "sleeping", "connectionStale",
                           "registrationStatusCode", "registration", "transport", "api"}));
    // "troubleshooting" is the last top-level key, so the rest of the text can be taken whole.
    // Only the first eight keys are compared.
    const QString troubleshooting = text.mid(text.indexOf("\"troubleshooting\": {"));
    const QStringList logKeys = keysAt(troubleshooting, 2);
    EXPECT_EQ(logKeys.mid(0, 8),
              (QStringList{"format", "captureEnabled", "verbosity", "captureStartedAt",
                           "persistence", "droppedEntries", "retention", "entries"}));
}

TEST_F(TroubleshootingModelTest, ReportCarriesNoSecretLearnedAfterItWasLogged) {
    log.write(LogSeverity::warning, LogSource::auth, "token Zq8vTq3mW1xY received");
    // Registered after the entry was written, so redacting at write time would be too late. The
    // secret has to be removed when the report is built.
    redactor.registerSecrets({"Zq8vTq3mW1xY"});
    auto model = makeModel();
    const QString text = testing::runTask(model->report());
    EXPECT_FALSE(text.contains("Zq8vTq3mW1xY"));
    EXPECT_TRUE(text.contains("token [redacted] received"));
    // The replacement must not damage the JSON around it, and a null document would mean it no
    // longer parses.
    EXPECT_FALSE(QJsonDocument::fromJson(text.toUtf8()).isNull());
}

TEST(DiagnosticsReportFileNameTest, UtcTimeWithDashesForColons) {
    const QDateTime at(QDate(2026, 12, 19), QTime(13, 16, 45, 123), Qt::UTC);
    // 123 ms and 456 µs give the fraction .123456, while a time without extra microseconds keeps
    // three digits, .123. The colons of the time become dashes because Windows does not allow them
    // in file names.
    const LogTimestamp stamp = LogTimestamp::fromDateTime(at).plusMicros(456);
    EXPECT_EQ(diagnosticsReportFileName(stamp),
              "nembra-diagnostics-2026-12-19T13-16-45.123456Z.json");
    EXPECT_EQ(diagnosticsReportFileName(LogTimestamp::fromDateTime(at)),
              "nembra-diagnostics-2026-12-19T13-16-45.123Z.json");
}

TEST_F(TroubleshootingModelTest, SaveWritesTheReportAndACancelledDialogWritesNothing) {
    auto model = makeModel();
    // No path has been chosen yet, which acts as a cancelled dialog: a name was suggested, but
    // there is no file and no status text, not even a failure.
    model->saveLogs();
    settle(*model);
    EXPECT_TRUE(model->status().isEmpty());
    EXPECT_TRUE(platform.files.empty());
    EXPECT_TRUE(platform.suggested.startsWith("nembra-diagnostics-"));
    EXPECT_FALSE(platform.suggested.contains(':'));
    platform.chosenPath = "/chosen/report.json";
    model->saveLogs();
    settle(*model);
    EXPECT_EQ(model->status(), "Logs saved");
    ASSERT_EQ(platform.files.count("/chosen/report.json"), 1U);
    // The start of the text also fixes the layout: "format" comes first and is indented by two
    // blanks.
    EXPECT_TRUE(platform.files["/chosen/report.json"].startsWith("{\n  \"format\": 1"));
}

// The save dialog does not block the window: leaving Settings destroys the model while it is
// open, and the file chosen afterwards is not written through the model that is gone.
TEST_F(TroubleshootingModelTest, AFileChosenAfterTheModelIsGoneWritesNothing) {
    platform.holdDialog = true;
    platform.chosenPath = "/chosen/report.json";
    auto model = makeModel();
    model->saveLogs();
    waitForTheDialog();
    ASSERT_FALSE(platform.suggested.isEmpty());
    // The save is still waiting for the dialog here. Its answer arrives only with release(), when
    // there is no model left to continue with.
    model.reset();
    platform.release();
    // settle() needs a model to ask whether it is busy, so a fixed number of rounds gives a late
    // write its chance to happen.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(platform.files.empty());
}

TEST_F(TroubleshootingModelTest, OneActionAtATime) {
    platform.holdDialog = true;
    platform.chosenPath = "/chosen/report.json";
    auto model = makeModel();
    model->saveLogs();
    waitForTheDialog();
    ASSERT_TRUE(model->busy());
    EXPECT_FALSE(model->canChangeCapture());
    EXPECT_FALSE(model->canRefresh());
    // Both requests come while the dialog is open. They are dropped, not queued, so their counters
    // are still zero after the save has ended.
    model->copyDiagnostics();
    model->refreshAccount();
    platform.release();
    settle(*model);
    EXPECT_EQ(platform.copies, 0);
    EXPECT_EQ(session.synchronizations, 0);
    EXPECT_EQ(model->status(), "Logs saved");
}

TEST_F(TroubleshootingModelTest, MemoryOnlyTextsAndFailures) {
    auto model = makeModel();
    // The rig's log keeps no files, so the status texts for capture and clearing report success
    // for this session and say that storage is unavailable.
    EXPECT_EQ(model->storageState(), "memory only");
    model->setCaptureEnabled(true);
    settle(*model);
    EXPECT_EQ(model->status(), "Capture updated for this session; local storage is unavailable");
    EXPECT_TRUE(model->captureLine().startsWith("Capturing since "));
    model->setCaptureLevel("warning");
    settle(*model);
    EXPECT_EQ(model->verbosity(), "warning");
    EXPECT_EQ(model->status(), "Capture level updated");
    model->clearLogs();
    settle(*model);
    EXPECT_EQ(model->status(), "In-memory logs cleared; local storage is unavailable");
    model->copyDiagnostics();
    settle(*model);
    EXPECT_EQ(model->status(), "Diagnostics copied");
    EXPECT_TRUE(platform.clipboard.contains("\"generatedAt\""));
    // The path is valid this time and only the write fails. The user sees the general failure
    // text, which replaces the earlier "Diagnostics copied".
    platform.failWrite = true;
    platform.chosenPath = "/chosen/report.json";
    model->saveLogs();
    settle(*model);
    EXPECT_EQ(model->status(), "The action could not be completed. Please try again.");
    // A message left by the session is shown as it stands, in place of a success text.
    session.message = "Showing saved account data.";
    model->refreshAccount();
    settle(*model);
    EXPECT_EQ(model->status(), "Showing saved account data.");
}

// Over a log that keeps files: what the disk refuses is shown as a failure, not as done.
TEST_F(TroubleshootingModelTest, ARefusedDiskShowsTheFailureInsteadOfSuccess) {
    // Declared before the log, so the folder is removed only after the log that writes into it is
    // gone.
    QTemporaryDir appData;
    AppLog filed{time, time, redactor, appData.path()};
    filed.start();
    filed.write(LogSeverity::error, LogSource::app, "kept on disk");
    // The flush makes sure the timeline file exists on disk; the removal below asserts that it was
    // there.
    ASSERT_EQ(filed.flush(), LogSaveResult::saved);
    const QString folder = appData.path() + "/diagnostics/troubleshooting";
    TroubleshootingModel model({.log = filed,
                                .journal = journal,
                                .session = session,
                                .platform = platform,
                                .clock = time,
                                .timers = time,
                                .packageInfo = testing::fixedPackageInfo});

    // A folder in the way of the timeline file: it cannot be deleted.
    const QString timeline = folder + "/timeline-0.jsonl";
    ASSERT_TRUE(QFile::remove(timeline));
    // The inner folder keeps this one from being empty, so neither a file removal nor the removal
    // of an empty folder can clear it.
    ASSERT_TRUE(QDir().mkpath(timeline + "/blocker"));
    model.clearLogs();
    settle(model);
    EXPECT_EQ(model.status(), "The action could not be completed. Please try again.");
    EXPECT_TRUE(QFileInfo::exists(timeline));
    // The first obstacle is taken away so that the next failures come from the settings file
    // alone.
    ASSERT_TRUE(QDir(timeline).removeRecursively());

    // The folder itself replaced by a plain file: the settings cannot be written.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Each change is settled before the next starts, because a request made while the model is
    // busy would be ignored.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { model.setCaptureEnabled(true); }, [&] { model.setCaptureLevel("debug"); }}) {
        change();
        settle(model);
        EXPECT_EQ(model.status(), "The action could not be completed. Please try again.");
    }
    // The status text is the same for all these failures, so only the log entries show that both
    // the deletion and the settings write were refused.
    EXPECT_TRUE(testing::logMentions(filed, "The log files could not be deleted"));
    EXPECT_TRUE(testing::logMentions(filed, "The capture settings could not be saved"));
}

}  // namespace
}  // namespace nembra

namespace nembra {
namespace {

TEST_F(TroubleshootingModelTest, ViewCopiesAndShowsTheStatusLine) {
    // Created before the view, so warnings raised while the QML loads are collected too.
    testing::QmlWarnings warnings;
    auto model = makeModel();
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/TroubleshootingSettings.qml",
                          {{"model", QVariant::fromValue(model.get())}});
    // Stops here if the QML did not load, since the lookups below would have no items to find.
    ASSERT_TRUE(view.errors().isEmpty()) << view.errors().join('\n').toStdString();
    // No action has run yet, so the status is empty and its line takes no part in the view. It
    // appears once the copy reports its result.
    EXPECT_FALSE(view.find("troubleshooting-status")->isVisible());
    view.click("troubleshooting-copy");
    settle(*model);
    EXPECT_EQ(platform.copies, 1);
    EXPECT_EQ(view.find("troubleshooting-status")->property("text"), "Diagnostics copied");
    EXPECT_TRUE(view.find("troubleshooting-status")->isVisible());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(TroubleshootingModelTest, AScreenReadersPressSwitchesDetailedCapture) {
    auto model = makeModel();
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/TroubleshootingSettings.qml",
                          {{"model", QVariant::fromValue(model.get())}});
    ASSERT_TRUE(model->canChangeCapture());
    QAccessibleInterface* capture =
        QAccessible::queryAccessibleInterface(view.find("troubleshooting-capture-switch"));
    // Both pointers are checked before use: the switch has to be accessible and also offer
    // actions, or the press below would crash.
    ASSERT_TRUE(capture != nullptr && capture->actionInterface() != nullptr);
    // The check is for a change from this value, so it does not depend on whether capture starts
    // on or off.
    const bool before = model->captureEnabled();
    // Goes through the accessibility interface instead of a mouse click, as assistive tools do,
    // and must reach the model just the same.
    capture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle(*model);
    EXPECT_EQ(model->captureEnabled(), !before);
}

}  // namespace
}  // namespace nembra
