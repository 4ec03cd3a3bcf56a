#pragma once

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "lib/core/async/lifetime.h"
#include "lib/core/diagnostics/diagnostic_event.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

class AppDiagnostics;
class AppLog;

// What start-up had to reset before the application could open its data.
struct StartupRepairs {
    // The keyring's vault item could not be read; a new vault (and database key) was started.
    bool vaultReset = false;
    // The local database did not open with its key; it was moved aside and a new one started.
    bool databaseReset = false;
};

// The built composition root as the bootstrap view holds it.
class BootstrapRoot {
public:
    virtual ~BootstrapRoot() = default;
    // The model of the root view that takes the window over.
    virtual QObject* rootModel() = 0;
    [[nodiscard]] virtual QCoro::Task<void> dispose() = 0;
    virtual StartupRepairs repairs() const { return {}; }
};

// The start-up screen: one attempt at a time to build the composition root, the secure-storage
// hint after 3 s, the failure with "Try again", and the root once it is built. An attempt
// whose generation is no longer current changes nothing; a root it built is disposed.
class BootstrapModel final : public QObject {
    Q_OBJECT
    // "loading", "failure" or "root".
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString loadingLine READ loadingLine NOTIFY changed)
    Q_PROPERTY(bool showKeyringHint READ showKeyringHint NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QObject* rootModel READ rootModel NOTIFY changed)
    // What start-up reset, said over the root view until dismissed; empty when nothing was.
    Q_PROPERTY(QString repairNotice READ repairNotice NOTIFY changed)
    // The view's fixed texts.
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    static QVariantMap fixedTexts();
    static QString repairNoticeFor(const StartupRepairs& repairs);
    using Create = std::function<QCoro::Task<std::unique_ptr<BootstrapRoot>>()>;

    BootstrapModel(Create create, TimerSource& timers, AppLog* log = nullptr,
                   AppDiagnostics* journal = nullptr, QObject* parent = nullptr);
    ~BootstrapModel() override;

    QString face() const;
    QString loadingLine() const;
    bool showKeyringHint() const { return showHint_; }
    QString errorText() const { return error_.value_or(QString()); }
    QObject* rootModel() const { return root_ ? root_->rootModel() : nullptr; }
    QString repairNotice() const { return repairNotice_; }
    int generation() const { return generation_; }

    // One attempt; "Try again" runs another.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dismissRepairNotice();

signals:
    void changed();

private:
    [[nodiscard]] QCoro::Task<void> attempt(int generation);
    void journal(DiagnosticResult result);

    Create create_;
    TimerSource& timers_;
    AppLog* log_;
    AppDiagnostics* journal_;
    std::unique_ptr<BootstrapRoot> root_;
    std::optional<QString> error_;
    QString repairNotice_;
    bool showHint_ = false;
    std::unique_ptr<TimerHandle> hintTimer_;
    int generation_ = 0;
    Lifetime lifetime_;
};

}  // namespace nembra
