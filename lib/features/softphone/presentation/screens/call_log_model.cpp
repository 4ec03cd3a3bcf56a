/*
 * Filters a call history, splits it into pages and offers the current page as list rows. The full
 * history is in calls_, filtered_ holds the indices into it that pass the filter, and shown_ is a
 * copy of the page as the view knows it. A new history or filter must rebuild filtered_ before the
 * page is worked out, and shown_ follows last. A new history is merged row by row where possible,
 * while filter and paging changes reset the rows.
 */
#include "lib/features/softphone/presentation/screens/call_log_model.h"

#include <algorithm>
#include <array>

namespace nembra {
namespace {

struct FilterEntry {
    CallLogFilter filter;
    const char* name;
    const char* label;
    const char* icon;
};

// The order here is the order of the segments in the view. The names are the identifiers used in
// both directions by the two lookup functions below.
constexpr std::array<FilterEntry, 5> kFilters{{
    {CallLogFilter::all, "all", "All", "phone"},
    {CallLogFilter::incoming, "incoming", "In", "call_received"},
    {CallLogFilter::outgoing, "outgoing", "Out", "call_made"},
    {CallLogFilter::missed, "missed", "Missed", "call_missed"},
    {CallLogFilter::rejected, "rejected", "Rejected", "phone_disabled"},
}};

bool passes(CallLogFilter filter, CallType type) {
    switch (filter) {
        case CallLogFilter::all:
            return true;
        case CallLogFilter::incoming:
            return type == CallType::incoming;
        case CallLogFilter::outgoing:
            return type == CallType::outgoing;
        case CallLogFilter::missed:
            return type == CallType::missed;
        case CallLogFilter::rejected:
            return type == CallType::rejected;
    }
    return false;
}

}  // namespace

QString callLogFilterName(CallLogFilter filter) {
    for (const FilterEntry& entry : kFilters) {
        if (entry.filter == filter) {
            return QString::fromLatin1(entry.name);
        }
    }
    return QStringLiteral("all");
}

CallLogFilter callLogFilterFromName(const QString& name) {
    for (const FilterEntry& entry : kFilters) {
        if (name == QLatin1String(entry.name)) {
            return entry.filter;
        }
    }
    // An unknown name falls back to showing all calls instead of failing.
    return CallLogFilter::all;
}

CallTypeMeta callTypeMeta(CallType type) {
    switch (type) {
        case CallType::incoming:
            return {QStringLiteral("Incoming"), QColor::fromRgba(0xFF4ADE80)};
        case CallType::outgoing:
            return {QStringLiteral("Outgoing"), QColor::fromRgba(0xFF38BDF8)};
        case CallType::missed:
            return {QStringLiteral("Missed"), QColor::fromRgba(0xFFF87171)};
        case CallType::rejected:
            return {QStringLiteral("Rejected"), QColor::fromRgba(0xFFFB923C)};
    }
    return {};
}

CallLogModel::CallLogModel(QObject* parent) : QAbstractListModel(parent) {}

int CallLogModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which is itself a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant CallLogModel::data(const QModelIndex& index, int role) const {
    // This also rejects rows past the end, which keeps the unchecked vector access below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RecentCall& call = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case nameRole:
            return call.name();
        case callIdRole:
            return call.id();
        case extensionRole:
            return call.extension();
        case initialsRole:
            return call.initials();
        case whenRole:
            return call.when();
        case durationRole:
            // A missing duration is shown as a dash; hasDurationRole lets the view tell that apart
            // from a real one.
            return call.duration().value_or(QStringLiteral("—"));
        case hasDurationRole:
            return call.duration().has_value();
        case typeLabelRole:
            return callTypeMeta(call.type()).label;
        case typeColorRole:
            return callTypeMeta(call.type()).color;
        case callTooltipRole:
            return QStringLiteral("Call ") + call.name();
        default:
            return {};
    }
}

QHash<int, QByteArray> CallLogModel::roleNames() const {
    return {{callIdRole, "callId"},
            {nameRole, "name"},
            {extensionRole, "extension"},
            {initialsRole, "initials"},
            {whenRole, "when"},
            {durationRole, "duration"},
            {hasDurationRole, "hasDuration"},
            {typeLabelRole, "typeLabel"},
            {typeColorRole, "typeColor"},
            {callTooltipRole, "callTooltip"}};
}

void CallLogModel::setCalls(std::vector<RecentCall> calls) {
    calls_ = std::move(calls);
    // The old indices refer to the replaced history, so they are rebuilt before anything reads
    // them.
    refilter();
    // The user's page is kept if it still exists: on index 2 with only two pages left, it becomes
    // 1. An empty history counts as one page, so the index does not drop below 0.
    pageIndex_ = std::min(pageIndex_, pageCount() - 1);
    showChangedRows();
    Q_EMIT changed();
}

void CallLogModel::setFilter(CallLogFilter filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    refilter();
    // The old page number has no meaning in the new selection, so paging starts over.
    pageIndex_ = 0;
    resetShownRows();
    Q_EMIT changed();
}

void CallLogModel::resetPaging() {
    pageIndex_ = 0;
    // The filter is left as it was; only the page and its size return to their initial values.
    pageSize_ = initialPageSize;
    resetShownRows();
    Q_EMIT changed();
}

void CallLogModel::setPageSize(int size) {
    // Zero has to be refused because pageCount divides by the size.
    if (size == pageSize_ || size <= 0) {
        return;
    }
    pageSize_ = size;
    pageIndex_ = 0;
    resetShownRows();
    Q_EMIT changed();
}

void CallLogModel::showPreviousPage() {
    if (canShowPrevious()) {
        showPage(pageIndex_ - 1);
    }
}

void CallLogModel::showNextPage() {
    if (canShowNext()) {
        showPage(pageIndex_ + 1);
    }
}

// The index is not checked here; the callers test canShowPrevious or canShowNext first.
void CallLogModel::showPage(int index) {
    pageIndex_ = index;
    resetShownRows();
    Q_EMIT changed();
}

int CallLogModel::pageCount() const {
    const int n = total();
    // Rounds up: 51 calls at 25 a page give (51 + 24) / 25 = 3 pages.
    return n == 0 ? 1 : (n + pageSize_ - 1) / pageSize_;
}

int CallLogModel::pageLength() const {
    const int start = pageStart();
    // The last page may be short: with a start of 50, a size of 25 and a total of 51, min(75, 51)
    // - 50 leaves 1.
    return start < total() ? std::min(start + pageSize_, total()) - start : 0;
}

int CallLogModel::firstShown() const {
    // Shown positions count from 1, and an empty list reads "0–0 of 0 calls".
    return total() > 0 ? pageStart() + 1 : 0;
}

int CallLogModel::lastShown() const {
    return total() > 0 ? pageStart() + pageLength() : 0;
}

QString CallLogModel::rangeText() const {
    return QStringLiteral("%1–%2 of %3 calls").arg(firstShown()).arg(lastShown()).arg(total());
}

std::vector<RecentCall> CallLogModel::pageCalls() const {
    std::vector<RecentCall> page;
    const int start = pageStart();
    for (int i = start; i < start + pageLength(); ++i) {
        // Positions in filtered_ lead to the calls themselves, which are copied, so a page stays
        // valid after calls_ is replaced.
        page.push_back(calls_[filtered_[i]]);
    }
    return page;
}

QVariantList CallLogModel::pageSizes() {
    return {10, 25, 50};
}

QVariantList CallLogModel::filterSegments() {
    QVariantList segments;
    for (const FilterEntry& entry : kFilters) {
        segments.append(QVariantMap{{"value", QString::fromLatin1(entry.name)},
                                    {"label", QString::fromLatin1(entry.label)},
                                    {"icon", QString::fromLatin1(entry.icon)}});
    }
    return segments;
}

void CallLogModel::resetShownRows() {
    // The rows must change between the begin and end calls, or the view would work with a row
    // count that no longer holds.
    beginResetModel();
    shown_ = pageCalls();
    endResetModel();
}

// A new history mostly differs from the page on show by a few calls at the top (a call that just
// ended) and as many dropped at the bottom, so the rows that stay are moved, not made again: the
// view keeps their delegates. Anything else resets the page.
void CallLogModel::showChangedRows() {
    std::vector<RecentCall> page = pageCalls();
    const auto sameCall = [](const RecentCall& a, const RecentCall& b) { return a.id() == b.id(); };
    // The old first row is looked up in the new page by id. With [C, B, A] on show and a new page
    // [D, C, B], it is found at position 1, so added is 1 and keptCount is min(3, 2) = 2. An empty
    // list has no first row and takes the reset path.
    const auto kept =
        shown_.empty() ? page.end() : std::find_if(page.begin(), page.end(), [&](const auto& call) {
            return sameCall(call, shown_.front());
        });
    const auto added = static_cast<int>(kept - page.begin());
    const auto keptCount = std::min(shown_.size(), page.size() - static_cast<std::size_t>(added));
    // The kept rows must follow one another in the same order in both pages; a call missing or
    // moved among them leads to a reset.
    if (kept == page.end() ||
        !std::equal(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(keptCount), kept,
                    sameCall)) {
        beginResetModel();
        shown_ = std::move(page);
        endResetModel();
        return;
    }
    // The bottom goes first, while keptCount still matches the old row numbers; inserting at the
    // top would shift them. In the example A is removed at row 2, then D is inserted at row 0.
    if (shown_.size() > keptCount) {
        beginRemoveRows({}, static_cast<int>(keptCount), static_cast<int>(shown_.size()) - 1);
        shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(keptCount), shown_.end());
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, added - 1);
        shown_.insert(shown_.begin(), page.begin(), kept);
        endInsertRows();
    }
    // A page that was not full can also grow at the end: [B, A] becoming [C, B, A, Z] has three
    // rows after the top insert, so Z is added as row 3.
    if (page.size() > shown_.size()) {
        beginInsertRows({}, static_cast<int>(shown_.size()), static_cast<int>(page.size()) - 1);
        shown_.insert(shown_.end(), page.begin() + static_cast<std::ptrdiff_t>(shown_.size()),
                      page.end());
        endInsertRows();
    }
    // The kept rows' texts may have moved on too ("Today" becomes "Yesterday", a name found).
    for (std::size_t row = static_cast<std::size_t>(added); row < shown_.size(); ++row) {
        if (!(shown_[row] == page[row])) {
            shown_[row] = page[row];
            Q_EMIT dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
        }
    }
}

void CallLogModel::refilter() {
    filtered_.clear();
    filtered_.reserve(calls_.size());
    // Walking the history in order keeps the filtered calls in the history's own order.
    for (int i = 0; i < static_cast<int>(calls_.size()); ++i) {
        if (passes(filter_, calls_[i].type())) {
            filtered_.push_back(i);
        }
    }
}

}  // namespace nembra
