/*
 * Stands in for the recovery store with a map keyed by owner, which a test can fill or inspect
 * directly.
 */
#pragma once

#include <QMap>

#include "lib/features/three_way/data/three_way_recovery_store.h"

namespace nembra::testing {

// Recovery records kept in memory, answered at once.
class InMemoryRecoveryStore final : public ThreeWayRecoveryStore {
public:
    QMap<QString, ThreeWayRecovery> records;

    QCoro::Task<std::optional<ThreeWayRecovery>> read(QString ownerKey) override {
        if (!records.contains(ownerKey)) {
            co_return std::nullopt;
        }
        co_return std::optional<ThreeWayRecovery>(records.value(ownerKey));
    }
    QCoro::Task<> write(QString ownerKey, ThreeWayRecovery recovery) override {
        // Inserting under an existing key replaces the record, so an owner has at most one.
        records.insert(ownerKey, recovery);
        // Without this the function would not be a coroutine and would return no task.
        co_return;
    }
    QCoro::Task<> clear(QString ownerKey) override {
        records.remove(ownerKey);
        co_return;
    }
};

}  // namespace nembra::testing
