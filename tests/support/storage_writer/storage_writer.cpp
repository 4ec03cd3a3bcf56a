// A child process for the storage tests: it writes to the encrypted database and reports each
// commit on its standard output, so the test can kill it at a known point and check what the
// file kept.
//
//   storage_writer <folder> <key> commits           commits one preference after another
//   storage_writer <folder> <key> open-transaction  20 commits, then a transaction that never ends

#include <qcoro/qcorotask.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "lib/core/storage/encrypted_database.h"
#include "lib/core/time/clock.h"
#include "lib/features/account/data/database/app_database.h"

namespace {

void report(const QByteArray& line) {
    const QByteArray text = line + '\n';
    // One write per line, so the reader never sees half of one.
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.constData(), text.size());
}

QCoro::Task<> commitForever(nembra::AppDatabase& database, int limit) {
    for (int i = 0; limit < 0 || i < limit; ++i) {
        auto writing = database.writePreference(QStringLiteral("committed:%1").arg(i),
                                                QStringLiteral("v%1").arg(i));
        co_await writing;
        report("committed " + QByteArray::number(i));
    }
}

QCoro::Task<> commitThenHang(nembra::AppDatabase& database) {
    auto committing = commitForever(database, 20);
    co_await committing;
    auto hanging = database.transaction<void>(
        QStringList(QStringLiteral("app_preferences")),
        [](nembra::AppDatabaseStatements& statements) {
            for (int j = 0; j < 500; ++j) {
                statements.writePreference(QStringLiteral("uncommitted:%1").arg(j),
                                           QStringLiteral("x"));
            }
            report("in-transaction");
            while (true) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    co_await hanging;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        return 2;
    }
    nembra::SystemClock clock;
    nembra::AppDatabase database(
        nembra::openEncryptedDatabase(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[1])),
        clock);
    const QByteArray mode = argv[3];
    auto work = mode == "commits" ? commitForever(database, -1) : commitThenHang(database);
    return application.exec();
}
