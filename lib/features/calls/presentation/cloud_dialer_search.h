/*
 * Declares the dialer's search adapter, which owns its search controller and borrows the
 * directory.
 */
#pragma once

#include <memory>

#include "lib/features/calls/presentation/dialer_cloud_search.h"

namespace nembra {

class AppLog;
class CloudContactsController;
class CloudContactSearchController;
class TimerSource;

// The dialer's cloud search over the session's cloud directory; made with the dialer, disposed
// with it.
class CloudDialerSearch final : public DialerCloudSearch {
public:
    CloudDialerSearch(CloudContactsController& directory, TimerSource& timers, AppLog& log);
    ~CloudDialerSearch() override;

    void search(const QString& text) override;
    void retry() override;
    QList<CloudContact> contacts() const override;
    bool loading() const override;
    std::optional<QString> error() const override;
    bool enabled() const override;
    bool complete() const override;
    std::optional<QString> accountKey() const override;
    void setListener(std::function<void()> listener) override;

private:
    // Only referenced, so the directory must outlive this object.
    CloudContactsController& directory_;
    // The controller type is incomplete here, so the constructor and destructor must be defined in
    // the .cpp file, where its full definition is included.
    std::unique_ptr<CloudContactSearchController> search_;
    // Empty until setListener is called; notices are dropped while it is.
    std::function<void()> listener_;
};

}  // namespace nembra
