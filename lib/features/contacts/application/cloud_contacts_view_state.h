#pragma once

#include <QSet>
#include <QString>

#include "lib/features/contacts/domain/cloud_contact_query.h"

namespace nembra {

// What the cloud contacts view shows, kept while it is closed.
struct CloudContactsViewState {
    QString search;
    CloudContactFilter filter = CloudContactFilter::all;
    double scrollOffset = 0.0;
    QSet<QString> activatedGroups;
    bool showHiddenGroups = false;

    bool operator==(const CloudContactsViewState&) const = default;
};

}  // namespace nembra
