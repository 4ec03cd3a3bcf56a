/*
 * Prepares the opener that a QueryExecutor runs on its worker to reach the encrypted SQLite file.
 * The key is checked and put into engine form once, on the caller's side; folder, file modes,
 * opening and keying follow on the worker and are repeated if the opener runs again. The order
 * matters: the files are made private before the engine sees them, and the key is applied before
 * the first read. SQL errors leave as DatabaseOpenError with a text for the user, except
 * DatabaseNotReadableError, which passes unchanged.
 */
#include "lib/core/storage/encrypted_database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include "lib/core/platform/private_files.h"
#include "lib/core/storage/sql_errors.h"

namespace nembra {

std::optional<QString> askEngineForCipher(SqlConnection& connection) {
    const SqlRows rows = connection.select(QStringLiteral("PRAGMA cipher;"));
    if (rows.empty() || rows.front().columns().isEmpty()) {
        return std::nullopt;
    }
    return rows.front().optionalText(rows.front().columns().front());
}

QString databaseFilePath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(kDatabaseFileName);
}

QByteArray engineKeyFor(const QString& key) {
    // The URL alphabet has '-' and '_'; a '+' or '/' aborts decoding, and the text then counts as
    // a passphrase.
    const auto decoded = QByteArray::fromBase64Encoding(
        key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // The two encodings agree only for pure ASCII: "é" is one byte in Latin-1 and two in UTF-8.
    // toLatin1() loses characters it can't hold, so its result is not trusted alone.
    const bool isAscii = key.toLatin1() == key.toUtf8();
    if (isAscii && decoded && decoded.decoded.size() == 32) {
        // 32 bytes give 64 hex digits, 67 characters with x and the quotes. A decodable text of
        // another length falls through to the passphrase.
        return "x'" + decoded.decoded.toHex() + "'";
    }
    return key.toUtf8();
}

namespace {

// Why the engine could not open the file, for the user: what is wrong and what to do.
QString openFailureText(int primaryCode, const QString& folder) {
    // The cases are primary codes. An extended code such as 526 (SQLITE_CANTOPEN_ISDIR, 14 + 2 *
    // 256) would land in the default, so pass the primary one.
    switch (primaryCode) {
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return QStringLiteral(
                       "Nembra could not open its local database in %1. Check that this folder "
                       "exists and that you may write to it, then try again.")
                .arg(QDir::toNativeSeparators(folder));
        case SQLITE_FULL:
            return QStringLiteral(
                "Nembra could not open its local database because the disk is full. Free some "
                "disk space, then try again.");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral(
                "Nembra could not open its local database because another program is using it. "
                "Close any other copy of Nembra, then try again.");
        case SQLITE_CORRUPT:
            return QStringLiteral(
                "Nembra could not read its local database because the file is damaged. Try "
                "again; if it keeps failing, ask your administrator for help.");
        case SQLITE_IOERR:
            return QStringLiteral(
                "Nembra could not read its local database because the disk reported an error. "
                "Check the disk, then try again.");
        default:
            return QStringLiteral(
                "Nembra could not open its local database. Try again; if it keeps failing, "
                "restart your computer.");
    }
}

void openKeyAndRead(SqlConnection& connection, const QString& path, const QByteArray& engineKey,
                    const CipherProbe& probe) {
    connection.open(path);
    connection.key(engineKey);
    if (!probe(connection)) {
        throw DatabaseStateError(QStringLiteral("Encrypted SQLite engine is not available."));
    }
    // SQLite keeps this setting per connection, not in the file, so it has to be repeated at each
    // opening.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    // The first statement that reads the file: a wrong key ends here with SQLITE_NOTADB.
    connection.select(QStringLiteral("PRAGMA journal_mode = WAL;"));
}

}  // namespace

void makeDatabaseFilesPrivate(const QString& path) {
    // The engine gives its journal files the mode of the database file, so a new database
    // starts as an empty file of the user's alone.
    if (!QFileInfo::exists(path)) {
        // SQLite takes a file of zero length for a new database, so this does not get in the way
        // of the opening.
        writeNewFile(path, {});
    }
    for (const QString& file :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        restrictToOwner(file);
    }
}

void openAndKey(SqlConnection& connection, const QString& path, const QByteArray& engineKey,
                const CipherProbe& probe) {
    try {
        openKeyAndRead(connection, path, engineKey, probe);
    } catch (const DatabaseNotReadableError&) {
        // Handlers are tried in order, so this one stands before the general one; a bare throw
        // keeps the error's type for the caller.
        throw;  // answered by moving the file aside
    } catch (const SqlError& error) {
        throw DatabaseOpenError(error.code(),
                                openFailureText(error.primaryCode(), QFileInfo(path).path()),
                                QString::fromUtf8(error.what()));
    }
}

// The closure holds its own copies of folder, path, key and probe, because it runs later on the
// worker, when the caller's arguments may be gone.
std::unique_ptr<QueryExecutor> openEncryptedDatabase(const QString& key, const QString& dataFolder,
                                                     CipherProbe probe) {
    if (key.isEmpty()) {
        throw DatabaseStateError(QStringLiteral("The database encryption key is missing."));
    }
    return std::make_unique<QueryExecutor>([dataFolder, path = databaseFilePath(dataFolder),
                                            engineKey = engineKeyFor(key),
                                            probe = std::move(probe)](SqlConnection& connection) {
        // On a first run the user's data folder may not exist yet.
        ensurePrivateFolder(dataFolder);
        // Needs the folder to exist, and must precede openAndKey: the engine would otherwise
        // create a missing file itself, with the process's default mode.
        makeDatabaseFilesPrivate(path);
        openAndKey(connection, path, engineKey, probe);
    });
}

}  // namespace nembra
