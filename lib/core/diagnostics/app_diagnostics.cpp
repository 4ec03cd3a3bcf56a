/*
 * Keeps a bounded list of events in memory and mirrors it to one journal file per launch.
 * Recording appends an event and arms a delayed save. Starting loads the app version, prepares and
 * prunes the folder, reads the newest earlier journal and only then names this launch's file.
 * Until then, or when the folder cannot be used, the file path is empty and events stay in memory.
 * Clearing waits for a start in progress, so its results cannot reappear afterwards.
 */
#include "lib/core/diagnostics/app_diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <system_error>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/ordered_json.h"
#include "lib/core/platform/private_files.h"

namespace nembra {
namespace {

struct EarlierFile {
    QString path;
    QDateTime modified;
};

QString logLine(DiagnosticEvent event, const DiagnosticDetails& details) {
    QString message = diagnosticEventName(event);
    if (details.result) {
        message += QLatin1Char(' ') + diagnosticResultName(*details.result);
    }
    if (details.state) {
        message += QLatin1Char(' ') + diagnosticStateName(*details.state);
    }
    if (details.httpStatus) {
        message += QStringLiteral(" HTTP ") + QString::number(*details.httpStatus);
    }
    return message;
}

template <typename Records>
OrderedJson recordsJson(const Records& records) {
    OrderedJson::Array items;
    items.reserve(records.size());
    for (const auto& record : records) {
        items.push_back(record.toJson());
    }
    return items;
}

// Links are left out, so the callers neither read nor delete through them. The listing is
// unsorted; a caller that needs an order has to sort.
QFileInfoList plainFilesIn(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
}

// The journal files of earlier launches, newest first. Files that are too large or were last
// changed before `oldestKept` are deleted on the way; a failed delete is ignored.
std::vector<EarlierFile> recentJournalFiles(const QString& folder, const QDateTime& oldestKept) {
    std::vector<EarlierFile> files;
    for (const QFileInfo& entry : plainFilesIn(folder)) {
        if (!AppDiagnostics::isJournalFileName(entry.fileName())) {
            continue;
        }
        const QDateTime modified = entry.lastModified();
        if (entry.size() > AppDiagnostics::kFileByteLimit || modified < oldestKept) {
            QFile::remove(entry.filePath());
        } else {
            files.push_back({entry.filePath(), modified});
        }
    }
    // The name (launch time first) breaks ties, so the order does not depend on the listing.
    std::sort(files.begin(), files.end(), [](const EarlierFile& a, const EarlierFile& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
    });
    return files;
}

QString buildMode() {
#ifdef NDEBUG
    return QStringLiteral("profile");
#else
    return QStringLiteral("debug");
#endif
}

// qVersion gives the Qt library loaded at run time, which may differ from the one compiled
// against.
QString runtimeVersion() {
    return QString::fromLatin1(qVersion()).section(QLatin1Char(' '), 0, 0);
}

}  // namespace

// An empty data folder leaves `folder_` empty, which keeps the journal in memory for the whole
// run. The disk is not touched here; that waits for start().
AppDiagnostics::AppDiagnostics(Clock& clock, TimerSource& timers, AppLog& log,
                               QString applicationDataFolder, qint64 processId,
                               AppVersion::PackageInfoSource packageInfo)
    : clock_(clock),
      timers_(timers),
      log_(log),
      folder_(applicationDataFolder.isEmpty()
                  ? QString()
                  : QDir(applicationDataFolder).filePath(QStringLiteral("diagnostics"))),
      processId_(processId),
      packageInfo_(std::move(packageInfo)) {}

AppDiagnostics::~AppDiagnostics() = default;

bool AppDiagnostics::isJournalFileName(const QString& name) {
    // Anchored because matching files may be deleted: "diagnostics-1700000000000000-4242.json"
    // matches, but the same name with ".bak" behind it does not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(diagnostics-\d+-\d+\.json)")));
    return pattern.match(name).hasMatch();
}

void AppDiagnostics::record(DiagnosticEvent event, const DiagnosticDetails& details) {
    // An absent result compares unequal to `failed`, so an event without one is logged as info.
    const bool failed = details.result == DiagnosticResult::failed;
    log_.write(failed ? LogSeverity::error : LogSeverity::info, LogSource::app,
               logLine(event, details), {.essential = true});

    DiagnosticRecord record{LogTimestamp::fromSinceEpoch(clock_.sinceEpoch()), event,
                            details.result, details.state};
    // The log line shows the status as given, while the record takes only a reportable one. The
    // event is kept either way.
    if (details.httpStatus && isReportableHttpStatus(*details.httpStatus)) {
        record.httpStatus = details.httpStatus;
    }
    events_.push_back(record);
    while (std::ssize(events_) > kEventLimit) {
        events_.pop_front();
    }
    scheduleSave();
}

void AppDiagnostics::scheduleSave() {
    // A pending timer is left running, not restarted, so a steady stream of events cannot keep
    // putting the save off. Later events are still included, because the list is read when the
    // timer fires. A pending retry also holds back new saves this way.
    if (file_.isEmpty() || saveTimer_) {
        return;
    }
    saveTimer_ = timers_.singleShot(kSaveDelay, [this] { saveNow(); });
}

QCoro::Task<> AppDiagnostics::start() {
    // The task is kept after it finishes, so a second call awaits the same run instead of starting
    // another, and clear() can wait on it too.
    if (!starting_) {
        starting_.emplace(runStart());
    }
    co_await *starting_;
}

QCoro::Task<> AppDiagnostics::runStart() {
    // This object may be destroyed while the version loads, so the guard is checked before any
    // member is used again.
    const LifetimeGuard alive = lifetime_.guard();
    const AppVersion version = co_await AppVersion::load(timers_, packageInfo_);
    if (!alive) {
        co_return;
    }
    appVersion_ = version;
    if (folder_.isEmpty()) {
        co_return;
    }
    try {
        // The parent goes first. If either folder is refused, `file_` stays empty and events are
        // kept in memory only.
        ensurePrivateFolder(QFileInfo(folder_).absolutePath());
        ensurePrivateFolder(folder_);
    } catch (const std::system_error&) {
        co_return;
    }

    const QDateTime oldestKept = clock_.now().addSecs(-kMaxAgeDays * 86'400);
    const std::vector<EarlierFile> earlier = recentJournalFiles(folder_, oldestKept);
    if (!earlier.empty()) {
        readPreviousLaunch(earlier.front().path);
    }
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        // The list is newest first, so the indexes from kEarlierFilesKept on are the oldest files.
        if (i >= kEarlierFilesKept || earlier[i].modified < oldestKept) {
            QFile::remove(earlier[i].path);
        }
    }

    const qint64 launchMicros = clock_.sinceEpoch().count();
    // Set only after the folder was listed: no save can run while this is empty, so this launch's
    // own file cannot be taken for the previous one. The process id keeps apart launches that
    // share a start time.
    file_ = QDir(folder_).filePath(
        QStringLiteral("diagnostics-%1-%2.json")
            .arg(QString::number(launchMicros), QString::number(processId_)));
    // Writes out the events recorded before the file had a name.
    co_await flush();
}

void AppDiagnostics::readPreviousLaunch(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    // The file may have grown since it was listed.
    const QByteArray content = file.read(kFileByteLimit + 1);
    if (content.size() > kFileByteLimit) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    // Both a top-level object and a bare array are passed on; validatedEvents decides what to
    // keep, up to the limit for events.
    previous_ = DiagnosticRecord::validatedEvents(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
        kEventLimit);
}

QCoro::Task<> AppDiagnostics::flush() {
    saveNow();
    co_return;
}

void AppDiagnostics::saveNow() {
    // Reset before writing, because a failed write arms its retry in this same member and a later
    // reset would drop it.
    saveTimer_.reset();
    if (!file_.isEmpty()) {
        write();
    }
}

void AppDiagnostics::write() {
    const OrderedJson content =
        OrderedJson::Object{{QStringLiteral("events"), recordsJson(events_)}};
    const QByteArray bytes = content.compact().toUtf8();
    // Written beside the old content, flushed and renamed over it, so a crash or a full disk
    // keeps the previous version whole.
    try {
        replaceFile(file_, bytes);
    } catch (const std::system_error& failure) {
        // Kept in memory and tried again later: the disk may have room by then.
        if (!unsaved_) {
            // Set on the first failure only, so a long outage logs one error, and one notice when
            // saving works again.
            unsaved_ = true;
            log_.write(LogSeverity::error, LogSource::app,
                       QStringLiteral("The diagnostics journal could not be saved; it is kept in "
                                      "memory and saved again later"),
                       {.error = QString::fromUtf8(failure.what()), .essential = true});
        }
        // The returned task can be dropped: QCoro tasks start running at once and flush() never
        // suspends, so the write is over when the call returns.
        saveTimer_ = timers_.singleShot(kRetryDelay, [this] { flush(); });
        return;
    }
    if (unsaved_) {
        unsaved_ = false;
        log_.write(LogSeverity::info, LogSource::app,
                   QStringLiteral("The diagnostics journal is saved again"), {.essential = true});
    }
}

QCoro::Task<> AppDiagnostics::clear() {
    const LifetimeGuard alive = lifetime_.guard();
    if (starting_) {
        // A start still running would otherwise fill `previous_` after it was cleared.
        co_await *starting_;
        if (!alive) {
            co_return;
        }
    }
    saveTimer_.reset();
    events_.clear();
    previous_.clear();
    if (file_.isEmpty()) {
        co_return;
    }
    // This launch's own file goes as well; the flush then writes it anew with an empty event list.
    deleteJournalFiles();
    co_await flush();
}

void AppDiagnostics::deleteJournalFiles() {
    // The folder is taken from `file_`, so that must be set before this is called.
    for (const QFileInfo& entry : plainFilesIn(QFileInfo(file_).absolutePath())) {
        if (isJournalFileName(entry.fileName()) && !QFile::remove(entry.filePath())) {
            return;
        }
    }
}

QString AppDiagnostics::report() const {
    OrderedJson::Object members{
        {QStringLiteral("format"), 1},
        {QStringLiteral("app"), QStringLiteral("Nembra")},
        {QStringLiteral("platform"), QStringLiteral("linux")},
    };
    // The version's members are placed directly in the top-level object, not nested under a key.
    for (const auto& [key, value] : appVersion_.toJson()) {
        members.emplace_back(key, value);
    }
    members.emplace_back(QStringLiteral("mode"), buildMode());
    members.emplace_back(QStringLiteral("runtimeVersion"), runtimeVersion());
    // Says "memory" also when a file exists but the last save failed, since the newest events are
    // then not on disk.
    members.emplace_back(QStringLiteral("persistence"), file_.isEmpty() || unsaved_
                                                            ? QStringLiteral("memory")
                                                            : QStringLiteral("local"));
    members.emplace_back(QStringLiteral("previousLaunch"), recordsJson(previous_));
    members.emplace_back(QStringLiteral("events"), recordsJson(events_));
    return OrderedJson(std::move(members)).indented();
}

}  // namespace nembra
