/*
 * Starts the application through its real entry point and follows two warnings, one from Qt and
 * one from GStreamer, into the report that the troubleshooting screen saves. Both contain a secret
 * registered with the log's redactor beforehand. The test waits for them to reach the log, saves
 * through a model with stubbed session and platform, and parses the bytes that would have gone to
 * disk. It then checks source, level and redaction of each entry.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QTemporaryDir>

#include "lib/app_runtime.h"
#include "lib/core/platform/channel_link.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"
#include "lib/main.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

// Stands in for a session that is absent: no voice facts, never synchronized, and a synchronize
// call that finishes at once.
class NoSession final : public TroubleshootingSession {
public:
    TroubleshootingVoiceFacts voiceFacts() const override { return {}; }
    bool isSynchronizing() const override { return false; }
    bool hasSynchronized() const override { return false; }
    std::optional<QString> synchronizationMessage() const override { return std::nullopt; }
    QCoro::Task<void> synchronize() override { co_return; }
};

// The save dialog answers one path; the file is kept in memory.
class SavedReport final : public TroubleshootingPlatform {
public:
    void copyText(const QString&) override {}
    // Accepts the suggested name as the chosen path, so saving goes on to the write without a
    // dialog.
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString name) override {
        co_return std::optional<QString>(name);
    }
    void writeFile(const QString&, const QByteArray& bytes) override { saved = bytes; }
    QByteArray saved;
};

// Creates the application on first use and hands out the same one afterwards. Qt keeps references
// to argc and argv, so they are static and outlive the call. The offscreen platform must be chosen
// before construction, because the platform plugin is loaded there.
QGuiApplication& guiApplication() {
    static int argc = 1;
    static char name[] = "Nembra";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setApplicationName(QStringLiteral("Nembra"));
        return new QGuiApplication(argc, argv);
    }();
    return *application;
}

// The entries of the saved report whose source is `source` and whose message holds `text`.
QList<QJsonObject> entriesOf(const QJsonObject& report, const QString& source,
                             const QString& text) {
    QList<QJsonObject> found;
    // A missing key or a value of another type reads as an empty array here, so a malformed report
    // gives no matches and fails the size checks in the test.
    for (const QJsonValue& value : report["troubleshooting"]["entries"].toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry["source"].toString() == source && entry["message"].toString().contains(text)) {
            found.append(entry);
        }
    }
    return found;
}

// The real entry point, in this process: a Qt warning and a warning of GStreamer's own log land
// in the diagnostics report the troubleshooting screen saves, cleaned of the secrets the log
// knows.
TEST(AppMainDiagnostics, QtAndGStreamerWarningsReachTheSavedReportRedacted) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // No deployment settings: start-up ends on the failure view, which is all this needs.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The data and configuration locations all point into the temporary folder, which keeps
    // settings of the user's account out of the run. They are set before the application and the
    // entry point start.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", home.filePath(QStringLiteral("etc")).toUtf8());
    guiApplication();
    ChannelLink link;
    auto view = std::make_unique<QQuickView>();
    AppHandle runtime = appMain(*view, link.library());
    AppLog& log = runtime->log();
    const QString secret = QStringLiteral("kq7-secret-token-5521");
    // Registration comes before the warnings, so the redactor already knows the value when they
    // are logged.
    log.redactor().registerSecrets({secret});

    qWarning("Theme lookup fell back for %s", qPrintable(secret));
    GST_WARNING("audio element refused its caps for %s", qPrintable(secret));
    // Warnings may arrive in either order and among other entries, so each poll scans the whole
    // log and needs both. It gives up after five seconds.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            bool qt = false;
            bool gstreamer = false;
            for (const AppLogEntry& entry : log.entries()) {
                qt = qt || entry.message().contains("Theme lookup fell back");
                gstreamer = gstreamer || entry.message().contains("audio element refused");
            }
            return qt && gstreamer;
        },
        5000))
        << "both warnings reach the log";

    NoSession session;
    SavedReport platform;
    // The model shares the running application's log, journal, clock and timers; only the session
    // and the platform are replaced.
    TroubleshootingModel troubleshooting({.log = log,
                                          .journal = runtime->diagnostics(),
                                          .session = session,
                                          .platform = platform,
                                          .clock = runtime->clock(),
                                          .timers = runtime->timers()});
    // Saving runs as a task, so the report is complete only once the platform has received bytes.
    troubleshooting.saveLogs();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !platform.saved.isEmpty(); }, 10'000));

    const QJsonObject report = QJsonDocument::fromJson(platform.saved).object();
    const auto qt = entriesOf(report, "app", "Theme lookup fell back");
    // Exactly one entry is expected, so a warning logged twice would fail as well as a lost one.
    ASSERT_EQ(qt.size(), 1);
    EXPECT_EQ(qt[0]["level"].toString(), "warning");
    const auto gstreamer = entriesOf(report, "webrtc", "audio element refused");
    ASSERT_EQ(gstreamer.size(), 1);
    EXPECT_EQ(gstreamer[0]["level"].toString(), "warning");
    EXPECT_TRUE(gstreamer[0]["message"].toString().startsWith("webrtc: ("));
    // Searches the raw bytes of the whole report, which also covers fields that the entry checks
    // do not look at. The marker checks below show that the text was replaced and not just
    // dropped.
    EXPECT_FALSE(platform.saved.contains(secret.toUtf8())) << "the secret is cleaned out";
    EXPECT_TRUE(qt[0]["message"].toString().contains("[redacted]"));
    EXPECT_TRUE(gstreamer[0]["message"].toString().contains("[redacted]"));

    // The runtime was started on this view by reference, so it is shut down first and the view
    // goes after it.
    runtime.reset();
    view.reset();
}

}  // namespace
}  // namespace nembra
