#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "lib/features/three_way/data/three_way_recovery.h"

namespace nembra {

class AppDatabase;

// Keeps one recovery record per owner (the three-way controller's key for the signed-in
// device). All three complete on the event loop.
class ThreeWayRecoveryStore {
public:
    virtual ~ThreeWayRecoveryStore() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<ThreeWayRecovery>> read(QString ownerKey) = 0;
    [[nodiscard]] virtual QCoro::Task<> write(QString ownerKey, ThreeWayRecovery recovery) = 0;
    [[nodiscard]] virtual QCoro::Task<> clear(QString ownerKey) = 0;
};

// The records as preference rows of the local database, so they survive restarts and
// sign-out. Writes go straight to the database, outside the repository's serial chain.
class DatabaseThreeWayRecoveryStore final : public ThreeWayRecoveryStore {
public:
    explicit DatabaseThreeWayRecoveryStore(AppDatabase& database);

    // Fails with std::invalid_argument when the stored text is not JSON, and with
    // std::runtime_error when it is not a recovery record; the row stays as it is.
    [[nodiscard]] QCoro::Task<std::optional<ThreeWayRecovery>> read(QString ownerKey) override;
    [[nodiscard]] QCoro::Task<> write(QString ownerKey, ThreeWayRecovery recovery) override;
    [[nodiscard]] QCoro::Task<> clear(QString ownerKey) override;

    static QString preferenceKey(const QString& ownerKey);

private:
    AppDatabase& database_;
};

}  // namespace nembra
