#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "lib/features/contacts/domain/cloud_contact.h"

namespace nembra {

// Which contacts a listing holds: the whole directory, or the user's favourites or hidden ones.
enum class CloudContactFilter { all, favorites, hidden };

QString cloudContactFilterName(CloudContactFilter filter);

// One listing of the directory.
struct CloudContactQuery {
    std::optional<QString> groupId;
    QString search;
    CloudContactFilter filter = CloudContactFilter::all;

    // The query's name in the caches: the compact JSON array of the filter's name, the group id
    // (null when none) and the normalised search.
    QString key() const;
};

// The position after the last document of a page: its sort name and id.
struct CloudContactCursor {
    QString name;
    QString id;

    bool operator==(const CloudContactCursor&) const = default;
};

struct CloudContactPage {
    QList<CloudContact> contacts;
    bool hasMore = false;
    // None when the page read no document.
    std::optional<CloudContactCursor> cursor;
};

}  // namespace nembra
