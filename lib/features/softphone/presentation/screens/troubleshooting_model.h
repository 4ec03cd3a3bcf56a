/*
 * Gives QML its view of the softphone's troubleshooting state, through properties re-read on one
 * shared signal and invokable methods that start work. The voice facts come from a session
 * interface that sends no notifications, so the model's owner has to call `refresh` after a change
 * there. Work is handed to `run` as a function producing a task with optional text, and the
 * coroutine `perform` takes the same kind of function. The services are borrowed by reference,
 * while the entry list, the filter and the status belong to the model.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/platform/app_version.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_log_list.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_source.h"

namespace nembra {

class AppDiagnostics;
class AppLog;

// The troubleshooting card: detailed capture and its level, the account refresh, the support
// report (copied or saved), clearing the logs, and the recent log entries with their search and
// filters. One action runs at a time; a second one is ignored until the first ends.
class TroubleshootingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString softphoneState READ softphoneState NOTIFY changed)
    Q_PROPERTY(QString registrationState READ registrationState NOTIFY changed)
    Q_PROPERTY(QString transportState READ transportState NOTIFY changed)
    Q_PROPERTY(QString storageState READ storageState NOTIFY changed)
    Q_PROPERTY(bool captureEnabled READ captureEnabled NOTIFY changed)
    Q_PROPERTY(QString captureLine READ captureLine NOTIFY changed)
    Q_PROPERTY(bool canChangeCapture READ canChangeCapture NOTIFY changed)
    Q_PROPERTY(QString verbosity READ verbosity NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString droppedLine READ droppedLine NOTIFY changed)
    Q_PROPERTY(QString evictionLine READ evictionLine NOTIFY changed)
    Q_PROPERTY(QString logsTitle READ logsTitle NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QString sourceFilter READ sourceFilter NOTIFY changed)
    Q_PROPERTY(QString levelFilter READ levelFilter NOTIFY changed)
    Q_PROPERTY(TroubleshootingLogList* entries READ entries CONSTANT)
    Q_PROPERTY(QVariantList levels READ levels CONSTANT)
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions CONSTANT)
    Q_PROPERTY(QVariantList levelOptions READ levelOptions CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Everything but `packageInfo` is a reference, so the objects must outlive the model. A caller
    // may leave `packageInfo` out of the braces and get the application's own source.
    struct Services {
        AppLog& log;
        AppDiagnostics& journal;
        TroubleshootingSession& session;
        TroubleshootingPlatform& platform;
        Clock& clock;
        TimerSource& timers;
        AppVersion::PackageInfoSource packageInfo = AppVersion::applicationPackageInfo;
    };

    explicit TroubleshootingModel(Services services, QObject* parent = nullptr);
    ~TroubleshootingModel() override;

    // Reads the session again.
    void refresh();

    QString softphoneState() const;
    QString registrationState() const;
    QString transportState() const;
    QString storageState() const;
    bool captureEnabled() const;
    QString captureLine() const;
    bool canChangeCapture() const;
    QString verbosity() const;
    bool canRefresh() const;
    bool busy() const { return busy_; }
    // The reference follows later changes of the status; copy it to keep the present text.
    const QString& status() const { return status_; }
    QString droppedLine() const;
    QString evictionLine() const;
    QString logsTitle() const;
    QString countLine() const;
    const QString& search() const { return filter_.search; }
    void setSearch(const QString& text);
    QString sourceFilter() const;
    QString levelFilter() const;
    // Points at a member, so the list lives exactly as long as the model and must not be deleted
    // by a caller.
    TroubleshootingLogList* entries() { return &entries_; }
    // Static, so these lists cannot depend on an instance's state, which is what lets their
    // properties be CONSTANT.
    static QVariantList levels();
    static QVariantList sourceOptions();
    static QVariantList levelOptions();
    static QVariantMap texts();

    // An empty name clears the filter.
    Q_INVOKABLE void setSourceFilter(const QString& name);
    Q_INVOKABLE void setLevelFilter(const QString& name);

    // The actions return nothing, so QML follows them through properties such as `busy` and
    // `status`.
    Q_INVOKABLE void setCaptureEnabled(bool enabled);
    Q_INVOKABLE void setCaptureLevel(const QString& name);
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void saveLogs();
    Q_INVOKABLE void clearLogs();

    // The support report's text, once the log and then the journal have been flushed.
    [[nodiscard]] QCoro::Task<QString> report();
    // The "connection" member of the report.
    QJsonObject connectionReport() const;

signals:
    // Serves all properties that are not CONSTANT, so a single emission makes QML re-read each of
    // them.
    void changed();

private:
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    // Takes a function and not a task, because a QCoro coroutine starts running as soon as it is
    // called; an action that is refused must not have been called yet.
    void run(Action action);
    // `action` is taken by value so that the coroutine frame keeps the callable, and whatever it
    // captured, alive across suspensions.
    [[nodiscard]] QCoro::Task<void> perform(Action action);
    [[nodiscard]] QCoro::Task<bool> save(QString text);
    void showEntries();

    Services services_;
    TroubleshootingLogList entries_;
    TroubleshootingLogList::Filter filter_;
    QList<AppLogEntry> all_;
    bool busy_ = false;
    QString status_;
    // Declared last and therefore destroyed first, while the other members still exist.
    Lifetime lifetime_;
};

}  // namespace nembra
