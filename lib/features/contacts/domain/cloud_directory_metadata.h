#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "lib/features/contacts/domain/contact_preference.h"

namespace nembra {

// The key standing for the virtual group of contacts without a group.
inline const QString kUngroupedGroupId = QStringLiteral("__ungrouped__");

struct ContactGroup {
    QString id;
    QString name;
    QString description;
    qint64 count = 0;

    bool operator==(const ContactGroup&) const = default;
};

// Active external contacts, and those of them in no group.
struct CloudContactCounts {
    qint64 total = 0;
    qint64 ungrouped = 0;

    bool operator==(const CloudContactCounts&) const = default;
};

// Whether the company's directory can be queried, its groups sorted by name, and the user's
// group flags. The not-ready value has no groups and no preferences.
struct CloudDirectoryMetadata {
    bool ready = false;
    QList<ContactGroup> groups;
    QHash<QString, GroupPreference> preferences;

    static CloudDirectoryMetadata notReady() { return {}; }
};

}  // namespace nembra
