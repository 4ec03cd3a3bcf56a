#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QVariantList>
#include <vector>

#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {

// Which calls the call log lists.
enum class CallLogFilter { all, incoming, outgoing, missed, rejected };

QString callLogFilterName(CallLogFilter filter);
CallLogFilter callLogFilterFromName(const QString& name);

// How a call type is labelled and coloured in the log.
struct CallTypeMeta {
    QString label;
    QColor color;
};
CallTypeMeta callTypeMeta(CallType type);

// The calls of the log's current page, over the whole filtered list: the page, its size and the
// footer's figures. Rows are the page's calls only, so a long history costs one page of rows.
class CallLogModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int firstShown READ firstShown NOTIFY changed)
    Q_PROPERTY(int lastShown READ lastShown NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY changed)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
    Q_PROPERTY(bool canShowPrevious READ canShowPrevious NOTIFY changed)
    Q_PROPERTY(bool canShowNext READ canShowNext NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList pageSizes READ pageSizes CONSTANT)
    Q_PROPERTY(QVariantList filterSegments READ filterSegments CONSTANT)

public:
    enum Role {
        callIdRole = Qt::UserRole + 1,
        nameRole,
        extensionRole,
        initialsRole,
        whenRole,
        durationRole,
        hasDurationRole,
        typeLabelRole,
        typeColorRole,
        callTooltipRole,
    };

    explicit CallLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new history, in the order given. With the same filter the page is kept, or clamped to
    // the last page when the list shrank below it.
    void setCalls(std::vector<RecentCall> calls);
    // A new filter shows its first page; the same filter changes nothing.
    void setFilter(CallLogFilter filter);
    // Back to the first page at the initial size, as a newly built log.
    void resetPaging();

    Q_INVOKABLE void setPageSize(int size);
    Q_INVOKABLE void showPreviousPage();
    Q_INVOKABLE void showNextPage();

    CallLogFilter filter() const { return filter_; }
    QString filterName() const { return callLogFilterName(filter_); }
    int total() const { return static_cast<int>(filtered_.size()); }
    int firstShown() const;
    int lastShown() const;
    int pageIndex() const { return pageIndex_; }
    int pageCount() const;
    int pageSize() const { return pageSize_; }
    QString rangeText() const;
    bool canShowPrevious() const { return pageIndex_ > 0; }
    bool canShowNext() const { return pageIndex_ < pageCount() - 1; }
    bool empty() const { return filtered_.empty(); }
    // The calls on the page, for tests and the bench.
    std::vector<RecentCall> pageCalls() const;
    static QVariantList pageSizes();
    static QVariantList filterSegments();

    static constexpr int initialPageSize = 10;

signals:
    void changed();

private:
    void refilter();
    int pageStart() const { return pageIndex_ * pageSize_; }
    int pageLength() const;
    // Resets the rows to the current page and tells the view.
    void showPage(int index);
    void resetShownRows();
    // Brings the rows on show to the current page with as few row changes as it takes.
    void showChangedRows();

    std::vector<RecentCall> calls_;
    // Positions in `calls_` that pass the filter.
    std::vector<int> filtered_;
    // The page as the view has been told of it.
    std::vector<RecentCall> shown_;
    CallLogFilter filter_ = CallLogFilter::all;
    int pageIndex_ = 0;
    int pageSize_ = initialPageSize;
};

}  // namespace nembra
