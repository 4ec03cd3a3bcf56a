#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/core/storage/keychain_store.h"

namespace nembra::testing {

// A keychain in memory whose every access completes on a later turn of the event loop, as the
// real one does, with refusals on demand. Header only: suites that use it link app_core_storage.
class InMemoryKeychainStore final : public KeychainStore {
public:
    struct Fault {
        KeychainAction action;
        QString key;  // empty: any item
        QString code;
        QString message;
        bool once = false;
        bool serviceMissing = false;
    };

    std::map<QString, QString> items;
    // Writes to these items report success but change nothing.
    std::set<QString> ignoredWrites;
    // Every successful access, in order, as "<action> <key>".
    std::vector<QString> journal;

    void addFault(Fault fault) { faults_.push_back(std::move(fault)); }
    void clearFaults() { faults_.clear(); }

    std::size_t count(KeychainAction action, const QString& key) const {
        const QString entry = keychainActionName(action) + QLatin1Char(' ') + key;
        return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
    }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await nextTurn();
        failIfFaulty(KeychainAction::read, key);
        record(KeychainAction::read, key);
        const auto found = items.find(key);
        if (found == items.end()) {
            co_return std::nullopt;
        }
        const QString value = found->second;  // QCoro moves from an lvalue given to co_return
        co_return value;
    }

    QCoro::Task<> write(QString key, QString value) override {
        co_await nextTurn();
        failIfFaulty(KeychainAction::write, key);
        record(KeychainAction::write, key);
        if (!ignoredWrites.contains(key)) {
            items[key] = value;
        }
    }

    QCoro::Task<> remove(QString key) override {
        co_await nextTurn();
        failIfFaulty(KeychainAction::remove, key);
        record(KeychainAction::remove, key);
        items.erase(key);
    }

private:
    AsyncDone nextTurn() {
        AsyncDone turn;
        QTimer::singleShot(0, &context_, [turn]() mutable { turn.resolve({}); });
        return turn;
    }

    void failIfFaulty(KeychainAction action, const QString& key) {
        for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
            if (fault->action == action && (fault->key.isEmpty() || fault->key == key)) {
                const KeychainFailure failure(action, fault->code, fault->message,
                                              fault->serviceMissing);
                if (fault->once) {
                    faults_.erase(fault);
                }
                throw failure;
            }
        }
    }

    void record(KeychainAction action, const QString& key) {
        journal.push_back(keychainActionName(action) + QLatin1Char(' ') + key);
    }

    std::vector<Fault> faults_;
    QObject context_;
};

}  // namespace nembra::testing
