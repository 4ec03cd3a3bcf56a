#pragma once

#include "lib/core/storage/keychain_store.h"

namespace QKeychain {
class Job;
}

namespace nembra {

// The desktop keychain (the Secret Service on Linux) through QtKeychain. Items are never
// synchronised elsewhere and never fall back to a plain file.
class QtKeychainStore final : public KeychainStore {
public:
    static inline const QString kDefaultService = QStringLiteral("com.nembra.kolvane");

    explicit QtKeychainStore(QString service = kDefaultService);

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<> remove(QString key) override;

    const QString& service() const { return service_; }

private:
    QString service_;
};

}  // namespace nembra
