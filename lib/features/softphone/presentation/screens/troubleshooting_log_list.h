#pragma once

#include <QAbstractListModel>
#include <QList>
#include <optional>

#include "lib/core/diagnostics/app_log_entry.h"

namespace nembra {

// The log entries the troubleshooting view lists: newest first, filtered by source, least level
// and a case-blind search of their text, at most 200 shown.
class TroubleshootingLogList final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kShownLimit = 200;

    enum Role { keyRole = Qt::UserRole + 1, titleRole, toneRole, messageRole, textRole };

    struct Filter {
        QString search;
        std::optional<LogSource> source;
        std::optional<LogSeverity> least;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `entries` oldest first, as the log lists them.
    void show(const QList<AppLogEntry>& entries, const Filter& filter);

    int matching() const { return matching_; }
    const QList<AppLogEntry>& shown() const { return shown_; }

private:
    QList<AppLogEntry> shown_;
    int matching_ = 0;
};

}  // namespace nembra
