/*
 * Answers the dialer's cloud search from fields set by the test and records the queries and
 * retries. A search changes neither the results nor the loading flag, so the test sets those and
 * then calls `listener` itself.
 */
#pragma once

#include <QStringList>

#include "lib/features/calls/presentation/dialer_cloud_search.h"

namespace nembra::testing {

// The dialer's cloud search answering from `found` at once; every query is kept in `queries`.
class FakeDialerCloudSearch : public DialerCloudSearch {
public:
    void search(const QString& text) override { queries.append(text); }
    void retry() override { ++retries; }
    QList<CloudContact> contacts() const override { return found; }
    bool loading() const override { return isLoading; }
    std::optional<QString> error() const override { return failure; }
    bool enabled() const override { return true; }
    // Derived from `isLoading` alone, so a search with `failure` set also counts as complete.
    bool complete() const override { return !isLoading; }
    std::optional<QString> accountKey() const override { return account; }
    // There is one slot: a later listener replaces the earlier one.
    void setListener(std::function<void()> next) override { listener = std::move(next); }

    QStringList queries;
    int retries = 0;
    QList<CloudContact> found;
    bool isLoading = false;
    std::optional<QString> failure;
    std::optional<QString> account = QStringLiteral("acct-1");
    std::function<void()> listener;
};

}  // namespace nembra::testing
