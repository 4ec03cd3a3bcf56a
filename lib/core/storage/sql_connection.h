#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "lib/core/storage/sql_row.h"
#include "lib/core/storage/sql_statement.h"
#include "lib/core/storage/sql_value.h"

struct sqlite3;

namespace nembra {

// A synchronous connection to one SQLite file. It belongs to the database worker thread and is
// used only there. Statements are prepared once per SQL text and every value is bound.
class SqlConnection {
public:
    SqlConnection();
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Opens or creates the file; fails with SqlError.
    void open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Hands the page-encryption key to the engine; it is checked on the first read.
    void key(const QByteArray& key);

    SqlRows select(const QString& sql, const SqlParameters& parameters = {});
    // Runs a statement and returns the number of rows it changed.
    int execute(const QString& sql, const SqlParameters& parameters = {});
    // Runs one statement once per parameter list, prepared once.
    void executeBatch(const QString& sql, const std::vector<SqlParameters>& batch);

    // Runs `action` so its statements commit together or not at all. Nested calls become
    // savepoints of the outer transaction.
    template <class Action>
    auto transaction(Action&& action) -> std::invoke_result_t<Action&> {
        begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Action&>>) {
                action();
                commit();
            } else {
                auto result = action();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    int userVersion();
    void setUserVersion(int version);

private:
    SqlStatement& prepared(const QString& sql);
    void begin();
    void commit();
    void rollback();
    void requireOpen() const;

    sqlite3* db_ = nullptr;
    int depth_ = 0;
    std::unordered_map<QString, std::unique_ptr<SqlStatement>> statements_;
};

}  // namespace nembra
