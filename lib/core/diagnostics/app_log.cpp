/*
 * Turns messages into redacted, numbered entries, holds them in bounded tails in memory and saves
 * them in batches. A message passes from write through admits to store, which appends the entry to
 * the tails that entries and report read, and also queues it in pending_ for the disk. Timed and
 * direct saves both go through flush to saveBody, which empties that queue into fileStore_. That
 * store stays unset until start has read the earlier entries, so entries logged before then wait
 * in pending_. Exceptions while storing, starting or saving are caught here, and a save reports
 * its outcome as a LogSaveResult.
 */
#include "lib/core/diagnostics/app_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "lib/core/diagnostics/app_log_entry_reader.h"
#include "lib/core/diagnostics/app_log_file_store.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/diagnostics/troubleshooting_settings.h"

namespace nembra {
namespace {

constexpr qint64 kMaxAgeMicros = AppLog::kMaxAgeDays * LogTimestamp::kMicrosPerDay;
// Timestamps are compared in microseconds, so the 30 s window becomes 30,000,000.
constexpr qint64 kProbeWindowMicros =
    std::chrono::duration_cast<std::chrono::microseconds>(AppLog::kProbeWindow).count();

bool isSessionId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{16}$"));
    return pattern.match(text).hasMatch();
}

QJsonValue isoOrNull(const std::optional<LogTimestamp>& time) {
    return time ? QJsonValue(time->toIsoUtc()) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Each of the eight random bytes, 0 to 255, becomes two lower-case hex digits, so 15 gives "0f"
// and the id has the 16 characters that isSessionId demands.
QString AppLog::newSessionId() {
    QByteArray bytes(8, Qt::Uninitialized);
    for (auto& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(bytes.toHex());
}

AppLog::AppLog(Clock& clock, TimerSource& timers, LogRedactor& redactor,
               QString applicationDataFolder, QObject* parent)
    : QObject(parent),
      clock_(clock),
      timers_(timers),
      redactor_(redactor),
      // The redactor's salt is the session id; a salt of another shape would make every stored
      // line unreadable at the next start, so the log then draws its own id.
      session_(isSessionId(redactor.salt()) ? redactor.salt() : newSessionId()),
      applicationDataFolder_(std::move(applicationDataFolder)) {}

// Defaulted here because the header only forward-declares AppLogFileStore, and the unique_ptr that
// owns it needs the complete type to delete it.
AppLog::~AppLog() = default;

// ---- Writing ----

void AppLog::write(LogSeverity severity, LogSource source, const QString& message,
                   const LogDetails& details) {
    if (!admits(severity, details.essential)) {
        return;
    }
    try {
        store(severity, source, message, details);
    } catch (...) {
        // Logging must never fail its caller; an entry that cannot be built is lost.
    }
}

void AppLog::error(LogSource source, const QString& operation, const LogFailure& failure,
                   std::optional<QString> stackTrace) {
    write(LogSeverity::error, source, QStringLiteral("Operation failed"),
          {.error = failure, .stackTrace = std::move(stackTrace), .operation = operation});
}

// Essential entries and problem severities pass even with capture off. The rest need capture on
// and a severity not below verbosity_, so the verbosity has no effect while capture is off.
bool AppLog::admits(LogSeverity severity, bool essential) const {
    if (essential || isProblemSeverity(severity)) {
        return true;
    }
    return captureEnabled_ && severity >= verbosity_;
}

// May throw, so it is reached through write, which catches. The message, operation, correlation id
// and stack all pass the redactor before the entry is built, so the tails and the disk queue
// receive only the cleaned forms.
void AppLog::store(LogSeverity severity, LogSource source, const QString& message,
                   const LogDetails& details) {
    AppLogEntryFields fields;
    fields.at = now();
    fields.session = session_;
    // Session and sequence together identify an entry, and entries and rebuildTails drop
    // duplicates by that pair. The number must therefore not repeat within a session, and clear
    // lets it run on.
    fields.sequence = ++sequence_;
    fields.level = severity;
    fields.source = source;
    // A failure gives, for instance, "Operation failed: " and its text. The joined text is then
    // cleaned as a whole, because the caller's message has not been through the redactor yet.
    QString text = message;
    if (details.error.isPresent()) {
        text += QStringLiteral(": ") + details.error.cleanedBy(redactor_);
    }
    fields.message = redactor_.clean(text);
    if (details.operation) {
        fields.operation = redactor_.clean(*details.operation, kOperationLimit);
    }
    if (details.correlationId) {
        fields.correlation = redactor_.correlation(*details.correlationId);
    }
    if (details.stackTrace) {
        fields.stack = redactor_.clean(*details.stackTrace, kStackLimit);
    }
    // Essential implies retained, so such an entry also enters the event tail and can outlast its
    // eviction from the timeline.
    fields.retained = details.retain || details.essential;

    const AppLogEntry entry(std::move(fields));
    append(entry);
    addPending(entry);
    scheduleSave();
    scheduleNotification();
}

// A retained entry of problem severity lands in all three tails. Their limits are separate, so a
// burst of detail lines can push an error out of timeline_ while errors_ still holds it. Only what
// leaves timeline_ is counted.
void AppLog::append(const AppLogEntry& entry) {
    timelineEvictions_ += timeline_.push(entry);
    if (entry.retained()) {
        events_.push(entry);
    }
    if (isProblemSeverity(entry.level())) {
        errors_.push(entry);
    }
}

// Overflow here means entries that were still waiting for the disk, so it counts as dropped,
// unlike an eviction from the timeline.
void AppLog::addPending(const AppLogEntry& entry) {
    droppedEntries_ += pending_.push(entry);
}

// ---- Network probes ----

void AppLog::writeNetworkProbe(const QString& key, const QString& message) {
    try {
        // The pseudonym serves as the lookup key, so repeats_ never holds the raw key.
        const QString pseudonym = redactor_.correlation(key);
        auto found = std::find_if(repeats_.begin(), repeats_.end(),
                                  [&](const auto& item) { return item.first == pseudonym; });
        if (found != repeats_.end()) {
            auto& probe = found->second;
            ++probe.count;
            ++coalescedEntries_;
            // The window is checked only when a repeat arrives; no timer closes it. With the first
            // failure at 0 s and repeats at 10, 20 and 31 s, the last one raises the count to 3
            // and, as 31 is at least 30, writes a summary of 3 additional occurrences.
            if (now().microsSinceEpoch() - probe.since.microsSinceEpoch() >= kProbeWindowMicros) {
                flushRepeat(probe);
            }
            return;
        }
        // A 65th key displaces the one inserted first, however recently that one repeated, since
        // repeats do not reorder the list. The probe is moved out before the erase so that its
        // outstanding count can still be summarised.
        if (static_cast<qsizetype>(repeats_.size()) >= kMaxProbeKeys) {
            RepeatedProbe oldest = std::move(repeats_.front().second);
            repeats_.erase(repeats_.begin());
            flushRepeat(oldest);
        }
        const QString sample = redactor_.clean(message);
        // The count starts at 0 because this first failure is written in full just below; only
        // later ones are folded.
        repeats_.emplace_back(pseudonym, RepeatedProbe{now(), sample, 0});
        write(LogSeverity::error, LogSource::webrtc, sample,
              {.operation = QStringLiteral("network.probe")});
    } catch (...) {
        // Same contract as write: a probe report never fails its caller.
    }
}

// A zero count means nothing followed the last written line, so no summary is due and the window
// start stays put. After a summary the next window begins now, but the sample remains the text of
// the key's first failure.
void AppLog::flushRepeat(RepeatedProbe& probe) {
    if (probe.count == 0) {
        return;
    }
    const QString message =
        QStringLiteral("Repeated network probe failure: ") + QString::number(probe.count) +
        QStringLiteral(" additional occurrences since ") + probe.since.toIsoUtc() +
        QStringLiteral(". First sample: ") + probe.sample;
    write(LogSeverity::error, LogSource::webrtc, message,
          {.operation = QStringLiteral("network.probe.summary")});
    probe.count = 0;
    probe.since = now();
}

void AppLog::flushRepeats() {
    for (auto& item : repeats_) {
        flushRepeat(item.second);
    }
}

// ---- Reading ----

void AppLog::expireTails() {
    const LogTimestamp cutoff = now().plusMicros(-kMaxAgeMicros);
    // Only the timeline's removals are counted; adding those of the other tails would count one
    // entry up to three times.
    expiredEntries_ += timeline_.removeOlderThan(cutoff);
    errors_.removeOlderThan(cutoff);
    events_.removeOlderThan(cutoff);
}

QList<AppLogEntry> AppLog::entries() {
    expireTails();
    QList<AppLogEntry> list;
    list.reserve(timeline_.size() + errors_.size() + events_.size());
    QSet<std::pair<QString, qint64>> seen;
    // All three tails are merged because an entry evicted from one may survive in another. A
    // retained error found in all three is listed once, by its session and sequence.
    for (const LogTail* tail : {&timeline_, &errors_, &events_}) {
        for (const auto& entry : tail->entries()) {
            const auto key = std::pair(entry.session(), entry.sequence());
            if (!seen.contains(key)) {
                seen.insert(key);
                list.append(entry);
            }
        }
    }
    // The tails were appended one after another, so the list needs sorting by time; entries of the
    // same microsecond fall back to their sequence number.
    std::stable_sort(list.begin(), list.end(), [](const AppLogEntry& a, const AppLogEntry& b) {
        if (a.at() != b.at()) {
            return a.at() < b.at();
        }
        return a.sequence() < b.sequence();
    });
    return list;
}

QJsonObject AppLog::report() {
    // Must come before the entries are collected, so that repeats counted but not yet summarised
    // appear in the report as entries.
    flushRepeats();
    const QList<AppLogEntry> list = entries();
    QJsonArray encodedEntries;
    for (const auto& entry : list) {
        encodedEntries.append(entry.toJson());
    }
    // The list is sorted, so its ends are the oldest and newest times; an empty list yields null
    // for both. The counters below are read after entries has run, so they include what that call
    // expired.
    const auto oldest = list.isEmpty() ? std::nullopt : std::optional(list.first().at());
    const auto newest = list.isEmpty() ? std::nullopt : std::optional(list.last().at());
    const QJsonObject retention{
        {QStringLiteral("policy"),
         QStringLiteral("bounded tails; older entries may be unavailable")},
        {QStringLiteral("maxAgeDays"), kMaxAgeDays},
        {QStringLiteral("timelineEntryLimit"), kTimelineEntryLimit},
        {QStringLiteral("timelineByteLimit"), kTimelineByteLimit},
        {QStringLiteral("eventEntryLimit"), kTailEntryLimit},
        {QStringLiteral("oldestAvailableAt"), isoOrNull(oldest)},
        {QStringLiteral("newestAvailableAt"), isoOrNull(newest)},
        {QStringLiteral("timelineEvictionsThisRun"), timelineEvictions_},
        {QStringLiteral("timelineExpirationsThisRun"), expiredEntries_},
        {QStringLiteral("coalescedEntriesThisRun"), coalescedEntries_},
        {QStringLiteral("droppedEntriesMeaning"),
         QStringLiteral("pending file writes lost to buffer overflow")},
    };
    return QJsonObject{
        {QStringLiteral("format"), 1},
        {QStringLiteral("captureEnabled"), captureEnabled_},
        {QStringLiteral("verbosity"), logSeverityName(verbosity_)},
        {QStringLiteral("captureStartedAt"), isoOrNull(captureStartedAt_)},
        {QStringLiteral("persistence"),
         isPersistent() ? QStringLiteral("local") : QStringLiteral("memory")},
        {QStringLiteral("droppedEntries"), droppedEntries_},
        {QStringLiteral("retention"), retention},
        {QStringLiteral("entries"), encodedEntries},
    };
}

// ---- Capture ----

LogSaveResult AppLog::setCapture(CaptureChange change) {
    // Start runs to completion when called, so the loaded settings are always in place here.
    flushRepeats();
    // Forgetting the keys makes the next failure of each one a full line again, under the new
    // settings.
    repeats_.clear();

    const bool wasEnabled = captureEnabled_;
    // A field left empty in the change keeps its current value, so the level can be changed
    // without touching the switch.
    captureEnabled_ = change.enabled.value_or(captureEnabled_);
    verbosity_ = change.level.value_or(verbosity_);
    if (!captureEnabled_) {
        // The start time exists only while capture is on. Changing just the level of a running
        // capture leaves it alone, as neither branch applies.
        captureStartedAt_.reset();
    } else if (!wasEnabled) {
        captureStartedAt_ = now();
    }
    settingsDirty_ = true;

    const QString message = captureEnabled_ ? QStringLiteral("Detailed capture enabled (") +
                                                  logSeverityName(verbosity_) + QLatin1Char(')')
                                            : QStringLiteral("Detailed capture stopped");
    // Essential, because the line saying that capture stopped is written with capture already off
    // and would otherwise be refused by admits.
    write(LogSeverity::info, LogSource::app, message, {.essential = true});
    captureChanged();
    return flush();
}

void AppLog::addCaptureListener(std::function<void()> listener) {
    captureListeners_.push_back(std::move(listener));
}

void AppLog::captureChanged() {
    // The loop runs over a copy, since a listener that adds another one could reallocate the
    // member vector in the middle of the iteration.
    const auto listeners = captureListeners_;
    for (const auto& listener : listeners) {
        try {
            listener();
        } catch (...) {
            // One failing listener must not keep the others from hearing of the change.
        }
    }
    scheduleNotification();
}

// ---- Timers ----

void AppLog::scheduleNotification() {
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppLog::changed))) {
        return;
    }
    // A running timer is left alone rather than restarted, so a steady stream of entries still
    // emits the signal every 150 ms or so instead of postponing it.
    if (notifyTimer_ && notifyTimer_->isActive()) {
        return;
    }
    notifyTimer_ = timers_.singleShot(kNotifyDelay, [this] { Q_EMIT changed(); });
}

void AppLog::scheduleSave() {
    // Without a store the entries just stay in pending_ within its limits. With one, the first
    // entry starts the 300 ms delay and later ones join the same batch.
    if (!fileStore_ || (saveTimer_ && saveTimer_->isActive())) {
        return;
    }
    saveTimer_ = timers_.singleShot(kSaveDelay, [this] { flush(); });
}

LogTimestamp AppLog::now() const {
    return LogTimestamp::fromSinceEpoch(clock_.sinceEpoch());
}

// ---- Files ----

QString AppLog::troubleshootingFolder() const {
    if (applicationDataFolder_.isEmpty()) {
        return {};
    }
    return applicationDataFolder_ + QStringLiteral("/diagnostics/troubleshooting");
}

// One failed disk step makes the report say "memory" until a later step succeeds.
bool AppLog::isPersistent() const {
    return fileStore_ && !lastDiskStepFailed_;
}

void AppLog::start() {
    // Set on entry and never reset, so a second call does nothing, even after a start that ended
    // without a folder.
    if (starting_) {
        return;
    }
    starting_ = true;
    try {
        if (!applicationDataFolder_.isEmpty()) {
            auto store = std::make_unique<AppLogFileStore>(troubleshootingFolder());
            if (store->createFolder()) {
                loadSettings(*store);
                const auto lines = store->readStoredLines(clock_.now().addDays(-kMaxAgeDays));
                // When the stored lines cannot be had, the store is discarded and the log stays in
                // memory, though settings already loaded remain in force.
                if (lines) {
                    std::vector<AppLogEntry> loaded;
                    const LogTimestamp readAt = now();
                    for (const auto& line : *lines) {
                        QJsonParseError parseError;
                        const auto document = QJsonDocument::fromJson(line, &parseError);
                        // A damaged line, such as one cut short, costs only itself; the remaining
                        // lines are still read.
                        if (parseError.error != QJsonParseError::NoError) {
                            continue;
                        }
                        if (auto entry = readAppLogEntry(document.object(), readAt, redactor_)) {
                            loaded.push_back(std::move(*entry));
                        }
                    }
                    rebuildTails(loaded);
                    // Handed over last, because a set fileStore_ is what lets flush and
                    // scheduleSave work. A throw before this point leaves the log in memory only.
                    fileStore_ = std::move(store);
                }
            }
        }
        if (fileStore_) {
            // Writes out what was logged before start, which is still queued in pending_.
            flush();
        }
    } catch (...) {
        // Start never fails; without a usable folder the log keeps its entries in memory.
    }
    // Set before the listeners are told, so that they already see isStarted as true.
    started_ = true;
    captureChanged();
}

void AppLog::loadSettings(const AppLogFileStore& store) {
    const auto content = store.readSettings();
    if (!content) {
        return;
    }
    const auto settings = TroubleshootingSettings::decode(*content);
    if (!settings) {
        return;
    }
    captureEnabled_ = settings->captureEnabled;
    verbosity_ = settings->verbosity;
    captureStartedAt_ = settings->captureStartedAt;
    reducedMotion_ = settings->reducedMotion;
}

void AppLog::rebuildTails(const std::vector<AppLogEntry>& loaded) {
    // Merges the stored entries with those logged before start, then feeds them through append
    // again, so level and retained flag decide anew which tails each one enters. pending_ is
    // untouched, so loaded entries are not written to the timeline a second time.
    std::vector<AppLogEntry> merged = loaded;
    for (const auto& entry : entries()) {
        merged.push_back(entry);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const AppLogEntry& a, const AppLogEntry& b) { return a.at() < b.at(); });
    timeline_.clear();
    errors_.clear();
    events_.clear();
    QSet<std::pair<QString, qint64>> seen;
    for (const auto& entry : merged) {
        const auto key = std::pair(entry.session(), entry.sequence());
        if (!seen.contains(key)) {
            seen.insert(key);
            append(entry);
        }
    }
}

LogSaveResult AppLog::flush() {
    // This save takes over the work of the waiting timer, so the timer is cancelled.
    if (saveTimer_) {
        saveTimer_->cancel();
    }
    if (!fileStore_) {
        return LogSaveResult::memoryOnly;
    }
    bool succeeded = false;
    try {
        succeeded = saveBody();
    } catch (...) {
        succeeded = false;
    }
    diskStepFinished(succeeded);
    return succeeded ? LogSaveResult::saved : LogSaveResult::failed;
}

// Settings go first, then the timeline, then the tail files. A false return stops the sequence,
// and the dirty flags and the queue keep the rest for the next save.
bool AppLog::saveBody() {
    if (settingsDirty_) {
        const TroubleshootingSettings settings{captureEnabled_, verbosity_, captureStartedAt_,
                                               reducedMotion_};
        if (!fileStore_->writeSettings(settings.encode())) {
            return false;
        }
        settingsDirty_ = false;
    }
    auto batch = pending_.takeAll();
    if (!batch.empty()) {
        const auto appended = fileStore_->appendToTimeline(batch);
        if (appended.written > 0) {
            tailFilesDirty_ = true;
        }
        // If 3 of 5 entries were written, the last 2 go back as the oldest pending ones, ahead of
        // anything newer. Whatever no longer fits is counted as dropped.
        if (!appended.succeeded) {
            // Keep what did not reach the disk for the next save, within the pending limits.
            const std::vector<AppLogEntry> unwritten(
                batch.begin() + static_cast<std::ptrdiff_t>(appended.written), batch.end());
            droppedEntries_ += pending_.pushOldest(unwritten);
            return false;
        }
    }
    // The flag outlives a failed tail write, so the next save rewrites both files even when no new
    // entry is pending.
    if (tailFilesDirty_) {
        if (!fileStore_->writeTail(AppLogFileStore::kErrorsFile, errors_) ||
            !fileStore_->writeTail(AppLogFileStore::kEventsFile, events_)) {
            return false;
        }
        tailFilesDirty_ = false;
    }
    return true;
}

LogSaveResult AppLog::clear() {
    if (saveTimer_) {
        saveTimer_->cancel();
    }
    timeline_.clear();
    errors_.clear();
    events_.clear();
    // Emptying the queue as well keeps the next save from writing cleared entries back to disk.
    pending_.clear();
    repeats_.clear();
    droppedEntries_ = 0;
    timelineEvictions_ = 0;
    expiredEntries_ = 0;
    coalescedEntries_ = 0;
    scheduleNotification();
    if (!fileStore_) {
        return LogSaveResult::memoryOnly;
    }
    bool succeeded = false;
    try {
        succeeded = fileStore_->deleteLogFiles();
    } catch (...) {
        succeeded = false;
    }
    // After a failed deletion the tail files may still hold old entries; rewrite them (empty)
    // with the next save.
    tailFilesDirty_ = !succeeded;
    diskStepFinished(succeeded);
    return succeeded ? LogSaveResult::saved : LogSaveResult::failed;
}

void AppLog::diskStepFinished(bool succeeded) {
    const bool wasFailing = lastDiskStepFailed_;
    lastDiskStepFailed_ = !succeeded;
    // isPersistent depends on this flag, so views are notified only when it flips, not after each
    // save.
    if (wasFailing != lastDiskStepFailed_) {
        scheduleNotification();
    }
}

}  // namespace nembra
