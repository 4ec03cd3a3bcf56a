#pragma once

#include <QList>
#include <QString>

#include "lib/features/auth/domain/user_session.h"

namespace nembra {

// What one synchronisation of the account achieved: the session as the service now describes
// it, and one text for the user per part that could not be refreshed.
class DataSyncReport {
public:
    struct Fields {
        // The given session where a refresh step failed, else the refreshed one.
        UserSession session;
        // In the order the failures arose; empty when everything was refreshed.
        QList<QString> failures;

        bool operator==(const Fields&) const = default;
    };

    explicit DataSyncReport(Fields fields);

    const UserSession& session() const { return fields_.session; }
    const QList<QString>& failures() const { return fields_.failures; }

    bool operator==(const DataSyncReport&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
