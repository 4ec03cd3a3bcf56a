// screens-bench: the call log's model work for one page with 10,000 calls in the history.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "lib/features/softphone/presentation/screens/call_log_model.h"
#include "support/ui/fake_home_screen_source.h"

namespace {

constexpr int kCalls = 10'000;
constexpr int kRounds = 50;

// The slowest of `kRounds` runs of `step`, in milliseconds.
template <typename Step>
double worstMs(Step step) {
    double worst = 0;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    return worst;
}

// Reads every row of the page as a view would.
void readPage(const nembra::CallLogModel& log) {
    for (int row = 0; row < log.rowCount(); ++row) {
        for (int role : log.roleNames().keys()) {
            (void)log.data(log.index(row), role);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto calls = nembra::testing::sampleCalls(
        kCalls, {nembra::CallType::incoming, nembra::CallType::outgoing, nembra::CallType::missed,
                 nembra::CallType::rejected});
    nembra::CallLogModel log;
    log.setPageSize(50);

    const double load = worstMs([&](int) {
        log.setCalls(calls);
        readPage(log);
    });
    const double page = worstMs([&](int i) {
        i % 2 == 0 ? log.showNextPage() : log.showPreviousPage();
        readPage(log);
    });
    const nembra::CallLogFilter filters[] = {nembra::CallLogFilter::missed,
                                             nembra::CallLogFilter::all};
    const double filter = worstMs([&](int i) {
        log.setFilter(filters[i % 2]);
        readPage(log);
    });
    std::printf("call log, %d calls, 50 per page (worst of %d, budget 16 ms):\n", kCalls, kRounds);
    std::printf("  new history and its page: %.3f ms\n", load);
    std::printf("  next or previous page:    %.3f ms\n", page);
    std::printf("  filter change:            %.3f ms\n", filter);
    return load < 16 && page < 16 && filter < 16 ? 0 : 1;
}
