#pragma once

#include <QObject>
#include <QString>

#include "lib/features/softphone/presentation/screens/call_log_model.h"
#include "lib/features/softphone/presentation/screens/home_screen_source.h"

namespace nembra {

class AppLog;

// The home screen: the in-call face while the current call is connected, else the call log
// beside the dialer. The filter lives as long as the screen; the log's paging starts again
// whenever the log reappears after a call.
class HomeScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
    Q_PROPERTY(CallLogModel* callLog READ callLog CONSTANT)
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)

public:
    explicit HomeScreenModel(HomeScreenSource& source, AppLog* log = nullptr,
                             QObject* parent = nullptr);

    // Reads the history and the call phase again.
    void refresh();

    bool inCall() const { return inCall_; }
    CallLogModel* callLog() { return &callLog_; }
    QString filterName() const { return callLogFilterName(callLog_.filter()); }

    Q_INVOKABLE void selectFilter(const QString& name);
    // A row's call button: a call to the row's extension.
    Q_INVOKABLE void callRow(int row);

signals:
    void changed();

private:
    [[nodiscard]] QCoro::Task<void> startCall(QString name, QString number, QString initials);

    HomeScreenSource& source_;
    AppLog* log_;
    CallLogModel callLog_;
    bool inCall_ = false;
};

}  // namespace nembra
