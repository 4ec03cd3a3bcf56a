#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/storage/query_executor.h"
#include "lib/core/storage/sql_connection.h"

namespace nembra {

inline const QString kDatabaseFileName = QStringLiteral("nembra_kolvane.sqlite");

// Asks the engine which page cipher it runs; none when it has no page encryption.
using CipherProbe = std::function<std::optional<QString>(SqlConnection&)>;
std::optional<QString> askEngineForCipher(SqlConnection& connection);

// The database file's path in the user's data folder.
QString databaseFilePath(const QString& dataFolder);

// What the engine is keyed with. The vault's key is the base64url text of 32 random bytes;
// those bytes are handed over as a raw key (x'<64 hex digits>'), which skips the passphrase
// derivation. Any other text is used as a passphrase, byte for byte.
QByteArray engineKeyFor(const QString& key);

// Creates the database file at `path` empty with mode 0600 when it is missing, and narrows it and
// its journal files to 0600 when they are there.
void makeDatabaseFilesPrivate(const QString& path);

// Opens the file at `path` on `connection` and applies the key, checks that the engine
// encrypts, turns on foreign keys and WAL. A key that does not open the file fails here with
// DatabaseNotReadableError; any other refusal of the engine with DatabaseOpenError.
void openAndKey(SqlConnection& connection, const QString& path, const QByteArray& engineKey,
                const CipherProbe& probe);

// The executor over "nembra_kolvane.sqlite" in `dataFolder` (made 0700); its worker starts at once
// and opens the file when the first statement needs it. Fails at once, before any file is touched,
// when the key is empty.
std::unique_ptr<QueryExecutor> openEncryptedDatabase(const QString& key, const QString& dataFolder,
                                                     CipherProbe probe = askEngineForCipher);

}  // namespace nembra
