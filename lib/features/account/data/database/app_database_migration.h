#pragma once

#include "lib/core/storage/sql_connection.h"

namespace nembra {

// Brings the file to schema version 5 in one transaction: a new file (user version 0) gets
// every table, an older one the steps it lacks, and the user version becomes 5. A failure
// leaves the file as it was.
void migrateAppDatabase(SqlConnection& connection);

// The two halves, for callers that already hold a transaction.
void createAppDatabaseTables(SqlConnection& connection);
void upgradeAppDatabase(SqlConnection& connection, int from);

}  // namespace nembra
