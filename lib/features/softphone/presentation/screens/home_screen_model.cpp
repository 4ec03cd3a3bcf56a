/*
 * Mirrors the call phase and history of its source into the call log and a flag that picks the
 * screen's face. It reads them only in refresh(), so the owner has to call that after each change.
 * Calls started from a row run detached, and their failures end in the log.
 */
#include "lib/features/softphone/presentation/screens/home_screen_model.h"

#include "lib/core/diagnostics/app_log.h"

namespace nembra {

HomeScreenModel::HomeScreenModel(HomeScreenSource& source, AppLog* log, QObject* parent)
    : QObject(parent), source_(source), log_(log) {
    refresh();
}

void HomeScreenModel::refresh() {
    const bool inCall = source_.callPhase() == CallPhase::active;
    // Only the step from connected to not connected resets the paging; refreshes outside a call
    // keep it.
    if (inCall != inCall_ && !inCall) {
        // The log under the in-call face was discarded; it comes back as a new one.
        callLog_.resetPaging();
    }
    inCall_ = inCall;
    callLog_.setCalls(source_.recentCalls());
    Q_EMIT changed();
}

void HomeScreenModel::selectFilter(const QString& name) {
    callLog_.setFilter(callLogFilterFromName(name));
    Q_EMIT changed();
}

void HomeScreenModel::callRow(int row) {
    const std::vector<RecentCall> page = callLog_.pageCalls();
    // The row counts within the current page, which may have shrunk since the click.
    if (row < 0 || row >= static_cast<int>(page.size())) {
        return;
    }
    const RecentCall& call = page[row];
    QCoro::connect(startCall(call.name(), call.extension(), call.initials()), this, [] {});
}

QCoro::Task<void> HomeScreenModel::startCall(QString name, QString number, QString initials) {
    try {
        co_await source_.startCall(std::move(name), std::move(number), std::move(initials));
    } catch (...) {
        if (log_ != nullptr) {
            log_->error(LogSource::app, QStringLiteral("home_screen.startCall"),
                        std::current_exception());
        }
    }
}

}  // namespace nembra
