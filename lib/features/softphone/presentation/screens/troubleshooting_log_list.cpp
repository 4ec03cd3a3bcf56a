/*
 * Turns a batch of log entries into rows for a view. show() filters the batch and copies the
 * passing entries into shown_, which rowCount() and data() then read. Each call rebuilds the whole
 * list inside a model reset, so no row index survives it.
 */
#include "lib/features/softphone/presentation/screens/troubleshooting_log_list.h"

namespace nembra {
namespace {

// Expects `search` already lower-cased, since only the entry's text is folded here. An unset
// filter field or an empty search lets the entry through.
bool passes(const AppLogEntry& entry, const TroubleshootingLogList::Filter& filter,
            const QString& search) {
    if (filter.source && entry.source() != *filter.source) {
        return false;
    }
    if (filter.least && entry.level() < *filter.least) {
        return false;
    }
    return search.isEmpty() || entry.text().toLower().contains(search);
}

QString tone(LogSeverity level) {
    switch (level) {
        case LogSeverity::error:
            return QStringLiteral("error");
        case LogSeverity::warning:
            return QStringLiteral("warning");
        default:
            return QStringLiteral("normal");
    }
}

}  // namespace

int TroubleshootingLogList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant TroubleshootingLogList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AppLogEntry& entry = shown_[index.row()];
    switch (role) {
        case keyRole:
            // Built from the entry itself, not its row, so the key stays the same when newer
            // entries push the row down.
            return entry.session() + QLatin1Char(':') + QString::number(entry.sequence());
        case titleRole:
            return logSeverityName(entry.level()).toUpper() + QStringLiteral(" · ") +
                   logSourceName(entry.source()) + QStringLiteral(" · ") +
                   entry.at().toDateTime().toLocalTime().toString(QStringLiteral("HH:mm:ss"));
        case toneRole:
            return tone(entry.level());
        case Qt::DisplayRole:
        case messageRole:
            return entry.message();
        case textRole:
            return entry.text();
        default:
            return {};
    }
}

QHash<int, QByteArray> TroubleshootingLogList::roleNames() const {
    return {{keyRole, "entryKey"},
            {titleRole, "title"},
            {toneRole, "tone"},
            {messageRole, "message"},
            {textRole, "fullText"}};
}

void TroubleshootingLogList::show(const QList<AppLogEntry>& entries, const Filter& filter) {
    const QString search = filter.search.toLower();
    beginResetModel();
    shown_.clear();
    matching_ = 0;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (!passes(*entry, filter, search)) {
            continue;
        }
        // Counted before the limit is tested: with 350 matches, matching_ ends at 350 while shown_
        // stops at 200.
        ++matching_;
        if (shown_.size() < kShownLimit) {
            shown_.append(*entry);
        }
    }
    endResetModel();
}

}  // namespace nembra
