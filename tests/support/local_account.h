#pragma once

#include <QString>
#include <vector>

namespace nembra::testing {

class FakeKazooServer;

// The account that local-service and the whole-stack test serve: one account of three users,
// each with a softphone whose SIP name and password are those of a Kamailio test user, a
// directory, and a voicemail box with two messages.
struct LocalUser {
    QString id;
    QString username;
    QString password;
    QString firstName;
    QString lastName;
    QString extension;
    QString sipName;
    QString sipPassword;
};

inline const QString kLocalAccountId = QStringLiteral("acc1");
inline const QString kLocalAccountName = QStringLiteral("nembra-local");

const std::vector<LocalUser>& localUsers();

// Serves the account on `server`, its SIP realm `realm`.
void seedLocalAccount(FakeKazooServer& server, const QString& realm);

}  // namespace nembra::testing
