/*
 * Runs application start-up in the background and presents it as one of three faces: loading,
 * failure or the finished root. Each start() opens a new generation, arms a hint timer and
 * launches attempt(), which awaits the root and stores either it or an error. An attempt can
 * outlast both its generation and the model, so its result is adopted only while both still hold.
 * Otherwise a root it produced is disposed of on the spot.
 */
#include "lib/features/softphone/presentation/bootstrap_model.h"

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"

namespace nembra {
namespace {

constexpr std::chrono::seconds kHintDelay{3};

// Owns the root as a parameter, so it lives in the coroutine until its asynchronous disposal ends.
QCoro::Task<void> disposeLater(std::unique_ptr<BootstrapRoot> root) {
    co_await root->dispose();
}

}  // namespace

BootstrapModel::BootstrapModel(Create create, TimerSource& timers, AppLog* log,
                               AppDiagnostics* journal, QObject* parent)
    : QObject(parent), create_(std::move(create)), timers_(timers), log_(log), journal_(journal) {
    // Start-up begins during construction, before anyone can connect to changed(), so a view must
    // read the initial state itself.
    start();
}

BootstrapModel::~BootstrapModel() {
    // Ends the lifetime first, so an attempt still waiting finds the model gone and does not touch
    // its members.
    lifetime_.end();
    ++generation_;
    hintTimer_.reset();
    if (root_) {
        // Tied to the application object, as this model will be gone before the disposal
        // completes.
        QCoro::connect(disposeLater(std::move(root_)), QCoreApplication::instance(), [] {});
    }
}

QString BootstrapModel::face() const {
    // A root takes precedence over any error.
    if (root_) {
        return QStringLiteral("root");
    }
    return error_ ? QStringLiteral("failure") : QStringLiteral("loading");
}

QString BootstrapModel::loadingLine() const {
    return showHint_ ? QStringLiteral(
                           "Waiting for secure storage. If your desktop asks to unlock the "
                           "keyring, approve the system dialog to continue.")
                     : QStringLiteral("Loading your secure account and phone settings…");
}

void BootstrapModel::journal(DiagnosticResult result) {
    if (journal_ != nullptr) {
        journal_->record(DiagnosticEvent::bootstrap, {.result = result});
    }
}

void BootstrapModel::start() {
    const int generation = ++generation_;
    journal(DiagnosticResult::started);
    error_.reset();
    showHint_ = false;
    Q_EMIT changed();
    hintTimer_ = timers_.singleShot(kHintDelay, [this, generation] {
        // The generation check keeps a timer from an earlier start from showing the hint for a
        // newer one.
        if (generation == generation_ && !root_) {
            showHint_ = true;
            Q_EMIT changed();
        }
    });
    // Comes last because the coroutine runs at once up to its first suspension: if it finished
    // immediately, a timer armed afterwards would be left running and an error reset afterwards
    // would be lost.
    QCoro::connect(attempt(generation), this, [] {});
}

QCoro::Task<void> BootstrapModel::attempt(int generation) {
    const LifetimeGuard alive = lifetime_.guard();
    // Copied before the wait, since the model may be destroyed by the time a failure is logged.
    AppLog* log = log_;
    std::unique_ptr<BootstrapRoot> root;
    QString failure;
    try {
        root = co_await create_();
    } catch (const std::exception& error) {
        if (log != nullptr) {
            log->error(LogSource::app, QStringLiteral("bootstrap_app._startBootstrap"), error);
        }
        failure = QString::fromUtf8(error.what());
    }
    // The guard is tested first because generation_ may be read only while the model exists.
    const bool current = alive && generation == generation_;
    if (root == nullptr) {
        // A superseded attempt's failure is still journalled, but only the current one may change
        // what is shown.
        if (alive) {
            journal(DiagnosticResult::failed);
        }
        if (current) {
            hintTimer_.reset();
            // The failure text is empty when create_ returned null without throwing, or threw with
            // an empty message.
            error_ = failure.isEmpty() ? QStringLiteral("Start-up failed.") : failure;
            Q_EMIT changed();
        }
        co_return;
    }
    if (!current) {
        // Nobody else will take this root over, so it is shut down here before being destroyed.
        co_await root->dispose();
        co_return;
    }
    hintTimer_.reset();
    journal(DiagnosticResult::succeeded);
    // Read before the move below empties the local pointer; the signal follows once both notice
    // and root are in place.
    repairNotice_ = repairNoticeFor(root->repairs());
    root_ = std::move(root);
    Q_EMIT changed();
}

void BootstrapModel::dismissRepairNotice() {
    if (!repairNotice_.isEmpty()) {
        repairNotice_.clear();
        Q_EMIT changed();
    }
}

QString BootstrapModel::repairNoticeFor(const StartupRepairs& repairs) {
    // Must come before the single cases, or a double reset would be reported as having kept the
    // local data.
    if (repairs.vaultReset && repairs.databaseReset) {
        return QStringLiteral(
            "Your keyring's secure credential vault could not be read, so it was reset and a new "
            "local database was started. Sign in again.");
    }
    if (repairs.vaultReset) {
        return QStringLiteral(
            "Your keyring's secure credential vault could not be read, so it was reset; your "
            "local data was kept. Sign in again.");
    }
    if (repairs.databaseReset) {
        return QStringLiteral(
            "Your local data could not be opened with the key in your keyring, so it was set "
            "aside and a new local database was started. Sign in again.");
    }
    return {};
}

QVariantMap BootstrapModel::fixedTexts() {
    return {
        {"title", QStringLiteral("Starting Nembra")},
        {"failureTitle", QStringLiteral("Nembra couldn’t start")},
        {"retry", QStringLiteral("Try again")},
        {"dismissNotice", QStringLiteral("Dismiss")},
    };
}

}  // namespace nembra
