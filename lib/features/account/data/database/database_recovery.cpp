/*
 * Opens the local database and, when the file proves unreadable, sets it aside and starts again
 * with an empty one. The first attempt either returns at once or leaves only its error text; the
 * connection is then closed, the files are renamed, the log is written and a second database is
 * built from the same arguments. Recovery is tried once: a failure of the second attempt goes to
 * the caller.
 */
#include "lib/features/account/data/database/database_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <array>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/storage/sql_errors.h"

namespace nembra {

namespace {

const std::array<QString, 3> kCompanionSuffixes{QString(), QStringLiteral("-wal"),
                                                QStringLiteral("-shm")};

// One leftover companion is enough to make a name count as taken, since the main file, the WAL and
// the shared-memory file all move to the same base name.
bool anyExists(const QString& base) {
    for (const QString& suffix : kCompanionSuffixes) {
        if (QFileInfo::exists(base + suffix)) {
            return true;
        }
    }
    return false;
}

// Tries the plain time stamp first, then adds -2, -3 and so on, so two moves within one second get
// different names.
QString freeAsideName(const QString& path, const QDateTime& now) {
    const QString stem = path + QStringLiteral(".unreadable-") +
                         now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = stem;
    for (int counter = 2; anyExists(candidate); ++counter) {
        candidate = stem + QStringLiteral("-%1").arg(counter);
    }
    return candidate;
}

std::unique_ptr<AppDatabase> makeDatabase(const QString& dataFolder, const QString& key,
                                          const Clock& clock, const CipherProbe& probe,
                                          const QTimeZone& zone) {
    return std::make_unique<AppDatabase>(openEncryptedDatabase(key, dataFolder, probe), clock,
                                         zone);
}

}  // namespace

QString moveUnreadableDatabaseAside(const QString& dataFolder, const QDateTime& now) {
    const QString path = databaseFilePath(dataFolder);
    const QString aside = freeAsideName(path, now);
    for (const QString& suffix : kCompanionSuffixes) {
        // SQLite normally removes the companions on a clean close, so a missing one is no error.
        if (!QFileInfo::exists(path + suffix)) {
            continue;
        }
        QFile file(path + suffix);
        // QFile::rename does not overwrite, so a target that appeared since the name was chosen
        // ends in the exception below and keeps its content.
        if (!file.rename(aside + suffix)) {
            throw DatabaseStateError(
                QStringLiteral("The unreadable database file %1 could not be "
                               "moved aside: %2")
                    .arg(QFileInfo(path + suffix).fileName(), file.errorString()));
        }
    }
    return aside;
}

// The texts are taken by value because the coroutine outlives the call expression; clock and log
// are references and must live until the task ends.
QCoro::Task<RecoveredAppDatabase> openAppDatabaseRecovering(QString dataFolder, QString key,
                                                            const Clock& clock, AppLog& log,
                                                            CipherProbe probe, QTimeZone zone) {
    auto database = makeDatabase(dataFolder, key, clock, probe, zone);
    // Carries the error text out of the handler, because C++ allows no co_await inside a catch
    // block and the recovery has to await.
    QString reason;
    try {
        co_await database->open();
        co_return RecoveredAppDatabase{std::move(database), std::nullopt};
    } catch (const DatabaseNotReadableError& error) {
        reason = QString::fromUtf8(error.what());
    }
    // The connection must let go of the file before it moves.
    database->close();
    database.reset();
    const QString aside = moveUnreadableDatabaseAside(dataFolder, clock.now());
    log.write(LogSeverity::warning, LogSource::storage,
              QStringLiteral("The local database does not open with its key (%1); it was moved "
                             "aside to %2 and a new one was started. The user signs in again.")
                  .arg(reason, QFileInfo(aside).fileName()),
              LogDetails{.operation = QStringLiteral("app_database.open"), .essential = true});
    auto fresh = makeDatabase(dataFolder, key, clock, probe, zone);
    co_await fresh->open();
    co_return RecoveredAppDatabase{std::move(fresh), aside};
}

}  // namespace nembra
