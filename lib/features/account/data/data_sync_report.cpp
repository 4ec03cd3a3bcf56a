/*
 * Builds the immutable result of one synchronisation from its named fields.
 */
#include "lib/features/account/data/data_sync_report.h"

#include <utility>

namespace nembra {

DataSyncReport::DataSyncReport(Fields fields) : fields_(std::move(fields)) {}

}  // namespace nembra
