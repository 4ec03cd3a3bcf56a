/*
 * Assembles what a troubleshooting view needs to run in a test: session facts, a clipboard with a
 * save dialog and files, and a log and journal on fake time. The session and platform fakes record
 * what is asked of them and answer from public fields. `TroubleshootingRig` owns all the parts,
 * starts the log and journal, and hands the parts to the model through `services`.
 */
#pragma once

#include <qcorosignal.h>

#include <QObject>
#include <map>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_source.h"
#include "support/fake_time.h"

namespace nembra::testing {

// Voice facts and synchronisation state set by the test; a synchronisation ends at once.
class FakeTroubleshootingSession final : public TroubleshootingSession {
public:
    TroubleshootingVoiceFacts voiceFacts() const override { return facts; }
    bool isSynchronizing() const override { return synchronizing; }
    bool hasSynchronized() const override { return synchronized; }
    std::optional<QString> synchronizationMessage() const override { return message; }
    QCoro::Task<void> synchronize() override {
        ++synchronizations;
        // `synchronizing` is left as the test set it, so a running synchronisation is shown only
        // by setting that field.
        synchronized = true;
        co_return;
    }

    TroubleshootingVoiceFacts facts;
    bool synchronizing = false;
    bool synchronized = false;
    std::optional<QString> message;
    int synchronizations = 0;
};

// A clipboard, a save dialog answering `chosenPath` (after `release` when `holdDialog`) and
// files kept in memory.
class FakeTroubleshootingPlatform final : public QObject, public TroubleshootingPlatform {
    Q_OBJECT

public:
    void copyText(const QString& text) override {
        // Counted as well as stored, so copying the same text twice can be told from copying it
        // once.
        ++copies;
        clipboard = text;
    }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString suggestedName) override {
        suggested = suggestedName;
        if (holdDialog) {
            co_await qCoro(this, &FakeTroubleshootingPlatform::released);
        }
        // Read after the wait, so a test can pick the path while the dialog is open. An empty
        // value means no file was chosen.
        co_return chosenPath;
    }
    void writeFile(const QString& path, const QByteArray& bytes) override {
        // Throws before storing, so a failed write leaves earlier contents of that path untouched;
        // a successful one replaces them.
        if (failWrite) {
            throw std::runtime_error("disk full");
        }
        files[path] = bytes;
    }
    void release() { Q_EMIT released(); }

    QString clipboard;
    int copies = 0;
    QString suggested;
    std::optional<QString> chosenPath;
    bool holdDialog = false;
    bool failWrite = false;
    std::map<QString, QByteArray> files;

signals:
    void released();
};

// The version given to the model, "2.1.0" build 57, which differs from the "2.0.0" build 50 that
// the journal starts with.
inline QCoro::Task<AppVersion::PackageInfo> fixedPackageInfo() {
    co_return AppVersion::PackageInfo{.version = "2.1.0", .buildNumber = "57"};
}

inline QCoro::Task<AppVersion::PackageInfo> startupPackageInfo() {
    co_return AppVersion::PackageInfo{.version = "2.0.0", .buildNumber = "50"};
}

// A memory-only log and journal, started, with the fakes of one troubleshooting view.
struct TroubleshootingRig {
    TroubleshootingRig() {
        log.start();
        // Blocks until the journal has started, so a constructed rig is ready for use.
        QCoro::waitFor(journal.start());
    }

    TroubleshootingModel::Services services() {
        return {.log = log,
                .journal = journal,
                .session = session,
                .platform = platform,
                .clock = time,
                .timers = time,
                .packageInfo = fixedPackageInfo};
    }

    // The declaration order matters: members are built from top to bottom, and the redactor, log
    // and journal below are each passed to or built from what stands above them. One time object
    // serves as both clock and timers throughout.
    FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    // The journal starts with an older version than the report reads at its own time.
    AppDiagnostics journal{time, time, log, QString(), 4242, startupPackageInfo};
    FakeTroubleshootingSession session;
    FakeTroubleshootingPlatform platform;
};

}  // namespace nembra::testing
