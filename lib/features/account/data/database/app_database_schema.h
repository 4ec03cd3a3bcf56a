#pragma once

#include <vector>

#include "lib/core/storage/sql_table.h"

namespace nembra {

// The six tables of the local database at schema version 5, in the order a new database
// creates them.
struct AppDatabaseSchema {
    static constexpr int kVersion = 5;

    SqlTable sessions;
    SqlTable contactRows;
    SqlTable deviceRows;
    SqlTable voicemailRows;
    SqlTable appPreferences;
    SqlTable callHistoryRows;

    static const AppDatabaseSchema& tables();

    std::vector<const SqlTable*> inCreationOrder() const;
};

}  // namespace nembra
