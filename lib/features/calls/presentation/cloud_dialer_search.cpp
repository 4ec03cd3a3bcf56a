/*
 * Forwards the dialer's search calls to a search controller it creates over the given directory,
 * and passes that controller's change notices on to a single listener. Results, progress and
 * errors are read from the controller at each call, so no copy is kept here; the account key comes
 * from the directory itself.
 */
#include "lib/features/calls/presentation/cloud_dialer_search.h"

#include "lib/features/contacts/application/cloud_contact_search_controller.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"

namespace nembra {

CloudDialerSearch::CloudDialerSearch(CloudContactsController& directory, TimerSource& timers,
                                     AppLog& log)
    : directory_(directory),
      search_(std::make_unique<CloudContactSearchController>(directory, timers, log)) {
    // The callback looks up listener_ when it runs, so a listener set or replaced after
    // construction still gets the notices.
    search_->addListener([this] {
        if (listener_)
            listener_();
    });
}

CloudDialerSearch::~CloudDialerSearch() {
    // Runs before the members are destroyed, while listener_ still exists.
    search_->dispose();
}

void CloudDialerSearch::search(const QString& text) {
    search_->search(text);
}

void CloudDialerSearch::retry() {
    search_->retry();
}

QList<CloudContact> CloudDialerSearch::contacts() const {
    return search_->contacts();
}

bool CloudDialerSearch::loading() const {
    return search_->loading();
}

std::optional<QString> CloudDialerSearch::error() const {
    return search_->error();
}

bool CloudDialerSearch::enabled() const {
    return search_->enabled();
}

bool CloudDialerSearch::complete() const {
    return search_->complete();
}

std::optional<QString> CloudDialerSearch::accountKey() const {
    return directory_.accountKey();
}

void CloudDialerSearch::setListener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

}  // namespace nembra
