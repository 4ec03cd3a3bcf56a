/*
 * Backs the troubleshooting view with live state texts, a filtered log list and a handful of user
 * actions. Log changes and filter edits rebuild the list from all_ and filter_, then emit
 * changed() so that the view reads its values again. Every action is a coroutine passed through
 * run() to perform(), which lets one run at a time and turns its result or exception into status_.
 * Copying and saving share report(), which gathers the journal, version, connection state and log
 * into one redacted text. Waits on services carry a lifetime guard, because the model may be
 * destroyed while an action is suspended.
 */
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"

#include <QJsonObject>
#include <stdexcept>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/secret_redaction.h"
#include "lib/features/softphone/presentation/screens/diagnostics_report.h"

namespace nembra {
namespace {

// Shown for every failure; the exception's details go only to the log.
const QString kFailed = QStringLiteral("The action could not be completed. Please try again.");

// The log reports a refused disk as a result, never by throwing; an action that did not reach
// the disk fails like any other, so the user is not told it was done.
void requireSaved(LogSaveResult result, const char* what) {
    // Every result other than `failed` counts as done, so the callers ask isPersistent()
    // separately to choose the wording of their success message.
    if (result == LogSaveResult::failed) {
        throw std::runtime_error(what);
    }
}

// These names go into the report, while softphoneState() shows the same phase through label(). The
// switch has no default, so a compiler can warn about an unhandled enumerator; a value outside the
// enum falls through to an empty string.
QString phaseName(VoiceConnectionPhase phase) {
    switch (phase) {
        case VoiceConnectionPhase::notConfigured:
            return QStringLiteral("notConfigured");
        case VoiceConnectionPhase::connecting:
            return QStringLiteral("connecting");
        case VoiceConnectionPhase::registered:
            return QStringLiteral("registered");
        case VoiceConnectionPhase::reconnecting:
            return QStringLiteral("reconnecting");
        case VoiceConnectionPhase::offline:
            return QStringLiteral("offline");
        case VoiceConnectionPhase::suspended:
            return QStringLiteral("suspended");
        case VoiceConnectionPhase::failed:
            return QStringLiteral("failed");
    }
    return {};
}

QString phaseName(VoiceRegistrationPhase phase) {
    switch (phase) {
        case VoiceRegistrationPhase::idle:
            return QStringLiteral("idle");
        case VoiceRegistrationPhase::connecting:
            return QStringLiteral("connecting");
        case VoiceRegistrationPhase::registered:
            return QStringLiteral("registered");
        case VoiceRegistrationPhase::unregistered:
            return QStringLiteral("unregistered");
        case VoiceRegistrationPhase::failed:
            return QStringLiteral("failed");
    }
    return {};
}

QString phaseName(VoiceTransportPhase phase) {
    switch (phase) {
        case VoiceTransportPhase::idle:
            return QStringLiteral("idle");
        case VoiceTransportPhase::connecting:
            return QStringLiteral("connecting");
        case VoiceTransportPhase::connected:
            return QStringLiteral("connected");
        case VoiceTransportPhase::disconnected:
            return QStringLiteral("disconnected");
    }
    return {};
}

}  // namespace

TroubleshootingModel::TroubleshootingModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The list is rebuilt before changed() goes out, so a reader of the counts sees the new
    // entries. Passing `this` as context ends the connection with the model.
    connect(&services_.log, &AppLog::changed, this, [this] {
        showEntries();
        Q_EMIT changed();
    });
    showEntries();
}

TroubleshootingModel::~TroubleshootingModel() = default;

void TroubleshootingModel::refresh() {
    // Nothing is recomputed here. The model subscribes to the log alone, so this makes the view
    // read the voice and session values again after they moved without a log change.
    Q_EMIT changed();
}

QString TroubleshootingModel::softphoneState() const {
    return label(services_.session.voiceFacts().connectionPhase);
}

QString TroubleshootingModel::registrationState() const {
    return phaseName(services_.session.voiceFacts().registration);
}

QString TroubleshootingModel::transportState() const {
    return phaseName(services_.session.voiceFacts().transport);
}

QString TroubleshootingModel::storageState() const {
    return services_.log.isPersistent() ? QStringLiteral("local files")
                                        : QStringLiteral("memory only");
}

bool TroubleshootingModel::captureEnabled() const {
    return services_.log.captureEnabled();
}

QString TroubleshootingModel::captureLine() const {
    if (!captureEnabled()) {
        return QStringLiteral(
            "Detailed capture is off. Previously captured logs remain available.");
    }
    const auto& since = services_.log.captureStartedAt();
    // Capture can be on without a recorded start time; the line then reads "Capturing since this
    // launch".
    const QString when =
        since ? since->toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
              : QStringLiteral("this launch");
    return QStringLiteral("Capturing since ") + when +
           QStringLiteral(". Settings persist across restarts.");
}

bool TroubleshootingModel::canChangeCapture() const {
    // setCaptureEnabled() and setCaptureLevel() test this again themselves, so a call from a stale
    // view does nothing.
    return !busy_ && services_.log.isStarted();
}

QString TroubleshootingModel::verbosity() const {
    return logSeverityName(services_.log.verbosity());
}

bool TroubleshootingModel::canRefresh() const {
    // Also false during a synchronization that this model did not start.
    return !busy_ && !services_.session.isSynchronizing();
}

QString TroubleshootingModel::droppedLine() const {
    const qint64 dropped = services_.log.droppedEntries();
    // An empty string means there is nothing to report.
    return dropped > 0 ? QString::number(dropped) +
                             QStringLiteral(" entries dropped because the write buffer was full.")
                       : QString();
}

QString TroubleshootingModel::evictionLine() const {
    return services_.log.timelineEvictions() > 0 || services_.log.expiredEntries() > 0
               ? QStringLiteral(
                     "Older timeline entries have been removed. Some remain in the "
                     "separate event and error histories.")
               : QString();
}

QString TroubleshootingModel::logsTitle() const {
    // Counts all entries, ignoring the filter; countLine() gives the filtered numbers.
    return QStringLiteral("Recent logs (%1)").arg(all_.size());
}

QString TroubleshootingModel::countLine() const {
    // rowCount() is capped by the list and matching() is not, so 350 matches read "Showing 200 of
    // 350 matching entries".
    return QStringLiteral("Showing %1 of %2 matching entries · newest first")
        .arg(entries_.rowCount())
        .arg(entries_.matching());
}

void TroubleshootingModel::setSearch(const QString& text) {
    // Unchanged text returns early, which avoids a model reset and the loss of the view's row
    // state.
    if (text == filter_.search) {
        return;
    }
    filter_.search = text;
    entries_.show(all_, filter_);
    Q_EMIT changed();
}

QString TroubleshootingModel::sourceFilter() const {
    return filter_.source ? logSourceName(*filter_.source) : QString();
}

QString TroubleshootingModel::levelFilter() const {
    return filter_.least ? logSeverityName(*filter_.least) : QString();
}

void TroubleshootingModel::setSourceFilter(const QString& name) {
    // Takes the `value` of a sourceOptions() entry, which is empty for "All sources". When the
    // lookup yields no source, the list skips the source test.
    filter_.source = logSourceFromName(name);
    entries_.show(all_, filter_);
    Q_EMIT changed();
}

void TroubleshootingModel::setLevelFilter(const QString& name) {
    filter_.least = logSeverityFromName(name);
    entries_.show(all_, filter_);
    Q_EMIT changed();
}

QVariantList TroubleshootingModel::levels() {
    QVariantList names;
    for (LogSeverity severity : kAllLogSeverities) {
        names.append(logSeverityName(severity));
    }
    return names;
}

QVariantList TroubleshootingModel::sourceOptions() {
    // The empty value equals what sourceFilter() returns when no source is set, so the view can
    // find the current choice by comparing the two.
    QVariantList options{QVariantMap{{"value", QString()}, {"label", "All sources"}}};
    for (LogSource source : kAllLogSources) {
        options.append(
            QVariantMap{{"value", logSourceName(source)}, {"label", logSourceName(source)}});
    }
    return options;
}

QVariantList TroubleshootingModel::levelOptions() {
    QVariantList options{QVariantMap{{"value", QString()}, {"label", "All levels"}}};
    for (LogSeverity severity : kAllLogSeverities) {
        // "and above" matches the list's test, which drops entries below the chosen level and
        // keeps that level itself.
        options.append(QVariantMap{{"value", logSeverityName(severity)},
                                   {"label", logSeverityName(severity) + " and above"}});
    }
    return options;
}

QVariantMap TroubleshootingModel::texts() {
    return {
        {"intro",
         "Capture detailed activity, reproduce the issue, then save the logs for support. "
         "Warnings, errors, and connection events are always retained locally."},
        {"note",
         "Logs are sanitized before storage and export. History is limited by age and size; "
         "older entries may no longer be available even within seven days. Call and audio "
         "events have a separate bounded history. Nothing is uploaded automatically."},
        {"captureSwitch", "Capture detailed logs"},
        {"captureLevel", "Capture level"},
        {"refresh", "Refresh account data"},
        {"copy", "Copy diagnostics"},
        {"save", "Save logs"},
        {"clear", "Clear logs"},
        {"logsSubtitle", "Search and filter the local timeline"},
        {"search", "Search logs"},
        {"noLogs", "No matching logs"},
    };
}

void TroubleshootingModel::setCaptureEnabled(bool enabled) {
    if (!canChangeCapture()) {
        return;
    }
    // Only `enabled` is named in the request; setCaptureLevel() likewise names only the level, so
    // each leaves the other field at its default.
    run([this, enabled]() -> QCoro::Task<std::optional<QString>> {
        requireSaved(services_.log.setCapture({.enabled = enabled}),
                     "The capture settings could not be saved");
        co_return services_.log.isPersistent()
            ? QStringLiteral("Capture settings saved")
            : QStringLiteral("Capture updated for this session; local storage is unavailable");
    });
}

void TroubleshootingModel::setCaptureLevel(const QString& name) {
    const std::optional<LogSeverity> level = logSeverityFromName(name);
    // An unknown name is ignored without a status message, before any action starts.
    if (!level || !canChangeCapture()) {
        return;
    }
    run([this, level]() -> QCoro::Task<std::optional<QString>> {
        requireSaved(services_.log.setCapture({.level = level}),
                     "The capture settings could not be saved");
        co_return QStringLiteral("Capture level updated");
    });
}

void TroubleshootingModel::refreshAccount() {
    if (!canRefresh()) {
        return;
    }
    run([this]() -> QCoro::Task<std::optional<QString>> {
        co_await guarded(services_.session.synchronize(), lifetime_.guard());
        // A message left by the synchronization takes the place of the success text, so the user
        // sees what it reported even though nothing was thrown.
        co_return services_.session.synchronizationMessage().value_or(
            QStringLiteral("Account data refreshed"));
    });
}

void TroubleshootingModel::copyDiagnostics() {
    // There is no check of busy_ here: perform() drops the request if another action is running.
    // If report() throws, the clipboard is left untouched.
    run([this]() -> QCoro::Task<std::optional<QString>> {
        const QString text = co_await report();
        services_.platform.copyText(text);
        co_return QStringLiteral("Diagnostics copied");
    });
}

void TroubleshootingModel::saveLogs() {
    run([this]() -> QCoro::Task<std::optional<QString>> {
        const QString text = co_await report();
        const bool written = co_await save(text);
        // A cancelled file dialog is not a failure: it gives no text, and perform() leaves the
        // status line empty.
        co_return written ? std::optional<QString>(QStringLiteral("Logs saved")) : std::nullopt;
    });
}

void TroubleshootingModel::clearLogs() {
    run([this]() -> QCoro::Task<std::optional<QString>> {
        // The journal goes first, so if deleting the log files then fails, the journal has already
        // been cleared although the user sees the failure text.
        co_await guarded(services_.journal.clear(), lifetime_.guard());
        requireSaved(services_.log.clear(), "The log files could not be deleted");
        co_return services_.log.isPersistent()
            ? QStringLiteral("Retained logs cleared")
            : QStringLiteral("In-memory logs cleared; local storage is unavailable");
    });
}

QCoro::Task<QString> TroubleshootingModel::report() {
    const LifetimeGuard guard = lifetime_.guard();
    // Both stores are flushed before either is read for the report.
    services_.log.flush();
    co_await guarded(services_.journal.flush(), guard);
    DiagnosticsReportParts parts{.journal = services_.journal.report()};
    parts.version =
        co_await guarded(AppVersion::load(services_.timers, services_.packageInfo), guard);
    // The time and connection state are taken after the last wait, so they describe the moment the
    // report is built, not the moment it was requested.
    parts.generatedAt = LogTimestamp::fromDateTime(services_.clock.now());
    parts.connection = connectionReport();
    parts.troubleshooting = services_.log.report();
    const QStringList secrets = services_.log.redactor().secrets();
    // The lambda may borrow `secrets` because the list lives in this coroutine's frame until the
    // report text has been built.
    co_return diagnosticsReport(parts, [&secrets](const QString& text) {
        return redactSecretsWithin(text, secrets, text.size());
    });
}

QJsonObject TroubleshootingModel::connectionReport() const {
    const TroubleshootingVoiceFacts facts = services_.session.voiceFacts();
    const TroubleshootingSession& session = services_.session;
    QString api;
    // The order decides: a running synchronization wins over everything, and a session that has
    // not synchronized yet is "unverified" even if it has a message. After a first
    // synchronization, a present message gives "cached" and its absence "connected".
    if (session.isSynchronizing()) {
        api = QStringLiteral("refreshing");
    } else if (!session.hasSynchronized()) {
        api = QStringLiteral("unverified");
    } else if (!session.synchronizationMessage()) {
        api = QStringLiteral("connected");
    } else {
        api = QStringLiteral("cached");
    }
    return {
        {"status", phaseName(facts.connectionPhase)},
        {"networkAvailable", facts.networkAvailable},
        {"sleeping", facts.sleeping},
        {"connectionStale", facts.connectionStale},
        {"registrationStatusCode", facts.registrationStatusCode
                                       ? QJsonValue(*facts.registrationStatusCode)
                                       : QJsonValue(QJsonValue::Null)},
        {"registration", phaseName(facts.registration)},
        {"transport", phaseName(facts.transport)},
        {"api", api},
    };
}

void TroubleshootingModel::run(Action action) {
    // The continuation is empty because the outcome reaches the view through status_ and
    // changed().
    QCoro::connect(perform(std::move(action)), this, [] {});
}

// Takes the action by value: its lambda holds the captures that the coroutine body uses, so it
// must stay alive in this frame across every suspension.
QCoro::Task<void> TroubleshootingModel::perform(Action action) {
    if (busy_) {
        co_return;
    }
    // No suspension lies between the test and this line, so a second request on the same thread
    // cannot slip in. The signal below lets the view disable its controls and drop the old status
    // before the work starts.
    busy_ = true;
    status_.clear();
    Q_EMIT changed();
    try {
        status_ = (co_await action()).value_or(QString());
    } catch (const OwnerGone&) {
        // The model is gone, so this leaves without touching busy_, status_ or the signal. It must
        // stay ahead of the catch-all, which uses members.
        co_return;
    } catch (...) {
        services_.log.error(LogSource::settings, QStringLiteral("troubleshooting"),
                            std::current_exception());
        status_ = kFailed;
    }
    busy_ = false;
    Q_EMIT changed();
}

// The text is taken by value because the coroutine is suspended while the user picks a file.
QCoro::Task<bool> TroubleshootingModel::save(QString text) {
    const QString name =
        diagnosticsReportFileName(LogTimestamp::fromDateTime(services_.clock.now()));
    const std::optional<QString> path =
        co_await guarded(services_.platform.chooseSaveFile(name), lifetime_.guard());
    if (!path) {
        co_return false;
    }
    services_.platform.writeFile(*path, text.toUtf8());
    co_return true;
}

void TroubleshootingModel::showEntries() {
    // filter_ is kept, so entries that arrive during a search are filtered by it too. No signal is
    // sent from here; the caller emits changed() where one is needed.
    all_ = services_.log.entries();
    entries_.show(all_, filter_);
}

}  // namespace nembra
