#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "lib/features/contacts/domain/cloud_contact.h"

namespace nembra {

// The cloud directory search as the dialer uses it: told the field's text, read for its few
// matches and its progress.
class DialerCloudSearch {
public:
    virtual ~DialerCloudSearch() = default;

    virtual void search(const QString& text) = 0;
    virtual void retry() = 0;
    virtual QList<CloudContact> contacts() const = 0;
    virtual bool loading() const = 0;
    virtual std::optional<QString> error() const = 0;
    // Signed in, and the query is long enough to search.
    virtual bool enabled() const = 0;
    // Not loading, no error, and no further matches.
    virtual bool complete() const = 0;
    // The directory's account; a new one means another user signed in.
    virtual std::optional<QString> accountKey() const = 0;
    // Called after every change; replaces an earlier listener.
    virtual void setListener(std::function<void()> listener) = 0;
};

}  // namespace nembra
