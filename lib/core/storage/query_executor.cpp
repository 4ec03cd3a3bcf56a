/*
 * Carries work from the event loop to the database worker and brings outcomes back through
 * context_. Construct the executor on the loop's thread, because context_ belongs to the thread
 * that makes it. Watches sit in a registry without a lock, used on the loop: a committed write
 * selects the entries by table, and each refresh posts a new query.
 */
#include "lib/core/storage/query_executor.h"

#include <QMetaObject>

namespace nembra {

// Holds the registry weakly, so a hold may outlive the executor; its destructor then does nothing.
class QueryExecutor::WatchHold final : public QueryWatch {
public:
    WatchHold(std::weak_ptr<WatchRegistry> registry, quint64 id)
        : registry_(std::move(registry)), id_(id) {}
    ~WatchHold() override {
        if (auto registry = registry_.lock()) {
            registry->entries.erase(id_);
        }
    }

private:
    std::weak_ptr<WatchRegistry> registry_;
    quint64 id_;
};

QueryExecutor::QueryExecutor(DatabaseWorker::Opener connect)
    : connect_(std::move(connect)), context_(std::make_unique<QObject>()) {
    // Connect and migration form one opener: if the migration throws, the opening as a whole
    // fails.
    worker_ = std::make_unique<DatabaseWorker>([this](SqlConnection& connection) {
        connect_(connection);
        if (migration_) {
            migration_(connection);
        }
    });
}

QueryExecutor::~QueryExecutor() {
    close();
}

void QueryExecutor::setMigration(std::function<void(SqlConnection&)> migration) {
    // Read by the worker only while opening, which happens after a post; the post's lock hands
    // this value over.
    migration_ = std::move(migration);
}

void QueryExecutor::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    worker_->stop();
}

bool QueryExecutor::post(DatabaseWorker::Job job) {
    if (closed_) {
        return false;
    }
    return worker_->post(std::move(job));
}

void QueryExecutor::deliver(std::function<void()> action) {
    // Queued even when called on the loop, so a listener isn't run inside the call that caused the
    // delivery.
    QMetaObject::invokeMethod(context_.get(), std::move(action), Qt::QueuedConnection);
}

void QueryExecutor::tablesChanged(const QStringList& tables) {
    // Copied first: a refresh may not add or remove watches, but a listener called later may.
    std::vector<std::shared_ptr<WatchEntry>> affected;
    for (const auto& [id, entry] : watches_->entries) {
        for (const QString& table : tables) {
            if (entry->tables.contains(table)) {
                affected.push_back(entry);
                // One match is enough: a write to two tables refreshes a watch on both once.
                break;
            }
        }
    }
    for (const auto& entry : affected) {
        entry->refresh();
    }
}

std::unique_ptr<QueryWatch> QueryExecutor::addWatch(QStringList tables,
                                                    std::function<void()> refresh) {
    const quint64 id = watches_->nextId++;
    auto entry = std::make_shared<WatchEntry>(WatchEntry{std::move(tables), std::move(refresh)});
    watches_->entries.emplace(id, entry);
    entry->refresh();
    return std::make_unique<WatchHold>(watches_, id);
}

DatabaseStateError QueryExecutor::closedError() {
    return DatabaseStateError(QStringLiteral("The database is closed."));
}

}  // namespace nembra
