#include "support/local_account.h"

#include <QJsonArray>
#include <QJsonObject>

#include "support/fake_kazoo_server.h"

namespace nembra::testing {

namespace {

const std::vector<LocalUser> kUsers{
    {"usr1", "alice", "alice-local-pass", "Alice", "Smith", "2001", "alice", "alice-interop-pass"},
    {"usr2", "bob", "bob-local-pass", "Bob", "Jones", "2002", "bob", "bob-interop-pass"},
    {"usr3", "carol", "carol-local-pass", "Carol", "White", "2003", "carol", "carol-interop-pass"},
};

QString accountPath(const QString& rest = {}) {
    return QStringLiteral("/accounts/") + kLocalAccountId + rest;
}

}  // namespace

const std::vector<LocalUser>& localUsers() {
    return kUsers;
}

void seedLocalAccount(FakeKazooServer& server, const QString& realm) {
    server.setResource("/token_auth", {});
    server.setResource(accountPath(), {{"realm", realm}, {"name", kLocalAccountName}});
    QJsonArray users;
    QJsonArray devices;
    QJsonArray callflows;
    for (const LocalUser& user : kUsers) {
        server.addLogin({.username = user.username,
                         .password = user.password,
                         .accountName = kLocalAccountName,
                         .accountId = kLocalAccountId,
                         .userId = user.id,
                         .userInfo = {{"first_name", user.firstName},
                                      {"last_name", user.lastName},
                                      {"priv_level", "user"}}});
        const QJsonObject record{{"id", user.id},
                                 {"first_name", user.firstName},
                                 {"last_name", user.lastName},
                                 {"email", user.username + "@nembra.local"},
                                 {"presence_id", user.extension}};
        users.append(record);
        server.setResource(accountPath("/users/" + user.id), record);
        const QString deviceId = "dev-" + user.username;
        devices.append(QJsonObject{{"id", deviceId},
                                   {"name", user.firstName + "'s softphone"},
                                   {"owner_id", user.id},
                                   {"device_type", "softphone"},
                                   {"username", user.sipName}});
        server.setResource(
            accountPath("/devices/" + deviceId),
            {{"id", deviceId},
             {"sip", QJsonObject{{"username", user.sipName}, {"password", user.sipPassword}}}});
        callflows.append(
            QJsonObject{{"numbers", QJsonArray{user.extension}}, {"owner_id", user.id}});
    }
    server.setListing(accountPath("/users"), users);
    server.setListing(accountPath("/devices"), devices);
    server.setListing(accountPath("/registrations"), {});
    server.setListing(accountPath("/callflows/"), callflows);
    server.setListing(accountPath("/external_numbers"), {});
    server.setListing(accountPath("/qubicle_recipients"), {});
    server.setListing(accountPath("/vmboxes"), {QJsonObject{{"id", "box1"}}});
    server.setListing(accountPath("/vmboxes/box1/messages"),
                      {QJsonObject{{"media_id", "m1"},
                                   {"caller_id_name", "Bob Jones"},
                                   {"caller_id_number", "2002"},
                                   {"timestamp", 63900000000LL},
                                   {"length", 4000},
                                   {"folder", "new"}},
                       QJsonObject{{"media_id", "m2"},
                                   {"caller_id_name", "Carol White"},
                                   {"caller_id_number", "2003"},
                                   {"timestamp", 63899990000LL},
                                   {"length", 9000},
                                   {"folder", "saved"}}});
    server.setResource(accountPath("/vmboxes/box1/messages/m1"),
                       {{"transcription", QJsonObject{{"text", "Call me back about the demo."}}}});
    server.setResource(accountPath("/vmboxes/box1/messages/m2"),
                       {{"transcription", QJsonObject{{"text", "The room is booked."}}}});
}

}  // namespace nembra::testing
