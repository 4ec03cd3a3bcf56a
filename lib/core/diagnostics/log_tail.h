#pragma once

#include <deque>
#include <vector>

#include "lib/core/diagnostics/app_log_entry.h"

namespace nembra {

// A queue of entries, oldest first, bounded by an entry count and a byte sum. Adding past either
// limit pushes the oldest entries out.
class LogTail {
public:
    LogTail(qsizetype entryLimit, qint64 byteLimit)
        : entryLimit_(entryLimit), byteLimit_(byteLimit) {}

    // Returns how many entries were pushed out to make room.
    qsizetype push(const AppLogEntry& entry);
    // Puts entries back at the old end, keeping the limits by dropping the oldest; returns how
    // many were dropped.
    qsizetype pushOldest(const std::vector<AppLogEntry>& entries);
    // Removes entries from the oldest end while they are older than `cutoff`; returns how many.
    qsizetype removeOlderThan(const LogTimestamp& cutoff);
    std::vector<AppLogEntry> takeAll();
    void clear();

    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    const std::deque<AppLogEntry>& entries() const { return entries_; }

private:
    qsizetype applyLimits();

    qsizetype entryLimit_;
    qint64 byteLimit_;
    std::deque<AppLogEntry> entries_;
    qint64 bytes_ = 0;
};

}  // namespace nembra
