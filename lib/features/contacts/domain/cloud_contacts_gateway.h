#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/features/auth/domain/user_session.h"
#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/cloud_contact_query.h"
#include "lib/features/contacts/domain/cloud_directory_metadata.h"
#include "lib/features/contacts/domain/contact_preference.h"

namespace nembra {

using ContactPreferences = QHash<QString, ContactPreference>;

// The company's shared contact directory in the cloud, as the directory service reads and writes
// it. Stateless beyond its session; every failure is meant for the user.
class CloudContactsGateway {
public:
    virtual ~CloudContactsGateway() = default;

    virtual bool configured() const = 0;
    virtual void setSession(std::optional<UserSession> session) = 0;
    virtual void dispose() = 0;

    [[nodiscard]] virtual QCoro::Task<CloudContactPage> fetchPage(
        CloudContactQuery query, std::optional<CloudContactCursor> cursor) = 0;
    // Empty when nobody, or ten or more contacts, have the canonical number.
    [[nodiscard]] virtual QCoro::Task<QList<CloudContact>> lookupNumber(QString number) = 0;
    [[nodiscard]] virtual QCoro::Task<CloudContactCounts> loadCounts() = 0;
    [[nodiscard]] virtual QCoro::Task<CloudDirectoryMetadata> loadMetadata() = 0;
    // By company-user id.
    [[nodiscard]] virtual QCoro::Task<ContactPreferences> loadCompanyPreferences() = 0;
    // One entry for every valid requested contact id.
    [[nodiscard]] virtual QCoro::Task<ContactPreferences> loadContactPreferences(
        QStringList ids) = 0;
    [[nodiscard]] virtual QCoro::Task<> saveContactPreference(QString contactId,
                                                              ContactPreference value) = 0;
    [[nodiscard]] virtual QCoro::Task<> saveCompanyPreference(QString userId,
                                                              ContactPreference value) = 0;
    [[nodiscard]] virtual QCoro::Task<> saveGroupPreference(QString groupId,
                                                            GroupPreference value) = 0;
};

}  // namespace nembra
