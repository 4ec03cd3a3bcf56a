/*
 * Normalises the caller-ID options once at construction, so settings that differ only in option
 * order or repeats compare equal.
 */
#include "lib/features/auth/domain/operational_settings.h"

#include <algorithm>
#include <utility>

namespace nembra {

OperationalSettings::OperationalSettings(Fields fields) : fields_(std::move(fields)) {
    QList<QString>& options = fields_.callerIdOptions;
    std::sort(options.begin(), options.end());
    // std::unique drops only adjacent repeats, hence the sort first: b, a, b becomes a, b, b and
    // then a, b.
    options.erase(std::unique(options.begin(), options.end()), options.end());
}

}  // namespace nembra
