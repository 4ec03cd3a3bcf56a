/*
 * Keeps a running byte sum beside the queue, so the limits can be checked without walking the
 * entries. Each change to the queue must adjust that sum.
 */
#include "lib/core/diagnostics/log_tail.h"

namespace nembra {

qsizetype LogTail::push(const AppLogEntry& entry) {
    entries_.push_back(entry);
    bytes_ += entry.byteLength();
    return applyLimits();
}

qsizetype LogTail::pushOldest(const std::vector<AppLogEntry>& entries) {
    // Walking backwards keeps the order: putting [a, b] before [c] gives a, b, c.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        entries_.push_front(*it);
        bytes_ += it->byteLength();
    }
    return applyLimits();
}

qsizetype LogTail::removeOlderThan(const LogTimestamp& cutoff) {
    qsizetype removed = 0;
    // Stops at the first entry that is new enough, even if an older one stands behind it.
    while (!entries_.empty() && entries_.front().at() < cutoff) {
        bytes_ -= entries_.front().byteLength();
        entries_.pop_front();
        ++removed;
    }
    return removed;
}

std::vector<AppLogEntry> LogTail::takeAll() {
    std::vector<AppLogEntry> all(entries_.begin(), entries_.end());
    clear();
    return all;
}

void LogTail::clear() {
    entries_.clear();
    bytes_ = 0;
}

qsizetype LogTail::applyLimits() {
    qsizetype removed = 0;
    // An entry larger than the byte limit by itself is dropped too, leaving the queue empty.
    while (!entries_.empty() &&
           (static_cast<qsizetype>(entries_.size()) > entryLimit_ || bytes_ > byteLimit_)) {
        bytes_ -= entries_.front().byteLength();
        entries_.pop_front();
        ++removed;
    }
    return removed;
}

}  // namespace nembra
