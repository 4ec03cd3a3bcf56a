/*
 * Seeds one small company into the fake account server, the document database and the object
 * storage. The user table feeds both sides: seedLocalAccount turns it into directory entries,
 * logins and softphones, and seedLocalCloud into user documents, favourites and avatars. Both
 * build their paths from the same account id and user ids, which ties a user on one side to the
 * data on the other. Media is optional: an empty recording or photo leaves out just the entries
 * that need it.
 */
#include "support/local_account.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

#include "support/fake_document_database.h"
#include "support/fake_kazoo_server.h"
#include "support/fake_object_storage.h"

namespace nembra::testing {

namespace {

// A phone's SIP name is its user's extension: the registrar knows the numbered twins of its
// test users, so dialling an extension, its presence and the caller's name all line up.
const std::vector<LocalUser> kUsers{
    {"usr1", "alice", "alice-local-pass", "Alice", "Smith", "2001", "2001", "alice-interop-pass"},
    {"usr2", "bob", "bob-local-pass", "Bob", "Jones", "2002", "2002", "bob-interop-pass"},
    {"usr3", "carol", "carol-local-pass", "Carol", "White", "2003", "2003", "carol-interop-pass"},
    {"usr4", "", "", "Dave", "Brown", "2004", "", ""},
    {"usr5", "", "", "Erin", "Green", "2005", "", ""},
};

// Keep the newest first, because seedVoicemail dates the messages by position. Pat's number is
// that of a cloud contact seeded below, while the others call from extensions in the user table.
const std::vector<LocalVoicemail> kVoicemails{
    {"m1", "Bob Jones", "2002", true, "Call me back about the demo."},
    {"m2", "Carol White", "2003", false, "The room is booked."},
    {"m3", "Pat Rivera", "+15550100201", true, "This is Pat from Rivera Supplies."},
    {"m4", "Dave Brown", "2004", false, "Lunch at noon?"},
};

// Seconds since year 1, as the account service counts: 2026-12-27 08:00 UTC.
constexpr qint64 kNewestVoicemailTime = 63'965'462'400LL + 8 * 3600;

// Without an argument this is the account's own path. Otherwise rest must bring its leading slash,
// as in "/users/usr1", since none is inserted.
QString accountPath(const QString& rest = {}) {
    return QStringLiteral("/accounts/") + kLocalAccountId + rest;
}

// Directory users without a phone, "Person 1" and on with extensions from 30001, for a company
// the size of a large one.
void appendCrowd(QJsonArray& users, QJsonArray& callflows, int count) {
    // Counting from 1 makes the first person crowd1 with extension 30001. A count of zero adds
    // nobody.
    for (int index = 1; index <= count; ++index) {
        const QString id = QStringLiteral("crowd%1").arg(index);
        const QString extension = QString::number(30000 + index);
        users.append(QJsonObject{{"id", id},
                                 {"first_name", QStringLiteral("Person")},
                                 {"last_name", QString::number(index)},
                                 {"email", id + QStringLiteral("@nembra.local")},
                                 {"presence_id", extension}});
        callflows.append(QJsonObject{{"numbers", QJsonArray{extension}}, {"owner_id", id}});
    }
}

// A softphone of `owner`'s, listed in `devices`, with the owner's SIP login as its secret.
void addSoftphone(FakeKazooServer& server, QJsonArray& devices, const LocalUser& owner,
                  const QString& id, const QString& name) {
    // The list entry carries no password; the SIP secret is put only in the device's own resource,
    // under the same id.
    devices.append(QJsonObject{{"id", id},
                               {"name", name},
                               {"owner_id", owner.id},
                               {"device_type", "softphone"},
                               {"username", owner.sipName}});
    server.setResource(
        accountPath("/devices/" + id),
        {{"id", id},
         {"sip", QJsonObject{{"username", owner.sipName}, {"password", owner.sipPassword}}}});
}

// Collects the three listings first and publishes them last, since addSoftphone and appendCrowd
// still add to them after the loop. The table yields five users with callflows, three logins and,
// with Alice's second, four softphones; extraUsers come on top.
void seedUsers(FakeKazooServer& server, int extraUsers) {
    QJsonArray users;
    QJsonArray devices;
    QJsonArray callflows;
    for (const LocalUser& user : kUsers) {
        const QJsonObject record{{"id", user.id},
                                 {"first_name", user.firstName},
                                 {"last_name", user.lastName},
                                 {"email", user.firstName.toLower() + "@nembra.local"},
                                 {"presence_id", user.extension}};
        users.append(record);
        server.setResource(accountPath("/users/" + user.id), record);
        callflows.append(
            QJsonObject{{"numbers", QJsonArray{user.extension}}, {"owner_id", user.id}});
        // Dave and Erin have no username, so they end here with a directory entry and a callflow.
        // Whatever applies to every user must stay above this check.
        if (user.username.isEmpty()) {
            continue;
        }
        server.addLogin({.username = user.username,
                         .password = user.password,
                         .accountName = kLocalAccountName,
                         .accountId = kLocalAccountId,
                         .userId = user.id,
                         .userInfo = {{"first_name", user.firstName},
                                      {"last_name", user.lastName},
                                      {"priv_level", "user"}}});
        addSoftphone(server, devices, user, "dev-" + user.username,
                     user.firstName + "'s softphone");
    }
    // Alice's second softphone, registered on another computer: choosing it asks to take it
    // over. It signs in to the registrar as her extension does.
    const LocalUser& alice = kUsers.front();
    addSoftphone(server, devices, alice, kLocalSecondDeviceId, alice.firstName + "'s laptop");
    // The id must match the device added just above, or the registration would belong to no listed
    // device. The softphones made in the loop are not registered here.
    server.setListing(accountPath("/registrations"),
                      {QJsonObject{{"authorizing_type", "device"},
                                   {"authorizing_id", kLocalSecondDeviceId},
                                   {"username", alice.sipName}}});
    appendCrowd(users, callflows, extraUsers);
    server.setListing(accountPath("/users"), users);
    server.setListing(accountPath("/devices"), devices);
    server.setListing(accountPath("/callflows/"), callflows);
}

// Stores each message under its id in the listing, as a resource with the transcription and, if
// there is audio, as a recording under "/raw". The ids must therefore be unique in the table.
void seedVoicemail(FakeKazooServer& server, const LocalMedia& media) {
    const QString messages = accountPath("/vmboxes/" + kLocalVoicemailBox + "/messages");
    server.setListing(accountPath("/vmboxes"), {QJsonObject{{"id", kLocalVoicemailBox}}});
    QJsonArray listing;
    qint64 time = kNewestVoicemailTime;
    for (const LocalVoicemail& message : kVoicemails) {
        listing.append(QJsonObject{{"media_id", message.id},
                                   {"caller_id_name", message.callerName},
                                   {"caller_id_number", message.callerNumber},
                                   {"timestamp", time},
                                   {"length", 3000},
                                   {"folder", message.isNew ? "new" : "saved"}});
        // Each message is five hours older than the one before, so m4 lies 15 hours behind m1.
        time -= 5 * 3600;
        server.setResource(messages + "/" + message.id,
                           {{"transcription", QJsonObject{{"text", message.transcription}}}});
        if (!media.voicemailWav.isEmpty()) {
            server.setMedia(messages + "/" + message.id + "/raw", media.voicemailWav, "audio/wav");
        }
    }
    server.setListing(messages, listing);
}

// A cloud contact as the directory stores it.
QVariantMap contact(const QString& name, const QString& company, const QString& phone,
                    const QStringList& groups) {
    // Name and company become lower-case search words: Pat Rivera of Rivera Supplies gives pat,
    // rivera, rivera and supplies, with the repeat kept.
    const QStringList words = (name + QLatin1Char(' ') + company).toLower().split(' ');
    // A contact without groups has an empty groupIds, but directoryGroupIds then holds the marker
    // "__ungrouped__", so that field is never empty. The phone is stored unchanged as value,
    // normalized form and match key, so callers must pass it already normalized, as in
    // +15550100201.
    return {{"kind", "external"},
            {"status", "active"},
            {"displayName", name},
            {"normalizedSortName", name.toLower()},
            {"companyName", company},
            {"searchTokens", QVariantList(words.begin(), words.end())},
            {"phones",
             QVariantList{QVariantMap{{"value", phone}, {"normalized", phone}, {"primary", true}}}},
            {"matchKeys", QVariantMap{{"e164", QVariantList{phone}}}},
            {"groupIds", QVariantList(groups.begin(), groups.end())},
            {"directoryGroupIds", groups.isEmpty() ? QVariantList{"__ungrouped__"}
                                                   : QVariantList(groups.begin(), groups.end())}};
}

}  // namespace

const std::vector<LocalUser>& localUsers() {
    return kUsers;
}

// Uses the same username check as seedUsers, so exactly the users given a login are returned:
// Alice, Bob and Carol, as copies in table order.
std::vector<LocalUser> localSignInUsers() {
    std::vector<LocalUser> users;
    for (const LocalUser& user : kUsers) {
        if (!user.username.isEmpty()) {
            users.push_back(user);
        }
    }
    return users;
}

const std::vector<LocalVoicemail>& localVoicemails() {
    return kVoicemails;
}

void seedLocalAccount(FakeKazooServer& server, const QString& realm, const LocalMedia& media,
                      int extraUsers) {
    server.setResource("/token_auth", {});
    server.setResource(accountPath(), {{"realm", realm}, {"name", kLocalAccountName}});
    seedUsers(server, extraUsers);
    // Read by position, so kLocalCallerIdNumbers needs at least two entries.
    server.setListing(accountPath("/external_numbers"),
                      {QJsonObject{{"number", kLocalCallerIdNumbers.at(0)}},
                       QJsonObject{{"number", kLocalCallerIdNumbers.at(1)}}});
    // Alice is meant here as the table's first row. Putting another user first would also move the
    // second softphone and the favourites to that user.
    server.setListing(accountPath("/qubicle_recipients"),
                      {QJsonObject{{"id", kUsers.front().id},
                                   {"name", kUsers.front().displayName()},
                                   {"queues", QJsonArray{kLocalQueueId}}}});
    seedVoicemail(server, media);
}

void seedLocalCloud(FakeDocumentDatabase& documents, FakeObjectStorage& storage,
                    const LocalMedia& media) {
    const QString company = QStringLiteral("companies/") + kLocalAccountId;
    documents.put(company, {{"contactsQueryVersion", 1}});
    documents.put(company + "/contactGroups/suppliers",
                  {{"name", "Suppliers"}, {"contactCount", 2}});
    documents.put(company + "/contactGroups/customers",
                  {{"name", "Customers"}, {"contactCount", 2}});
    // The rows cover a contact in one group, in two (Kim) and in none (Max and Ana). The id
    // becomes the last part of the document path.
    const struct {
        const char* id;
        const char* name;
        const char* company;
        const char* phone;
        QStringList groups;
    } contacts[] = {
        {"pat", "Pat Rivera", "Rivera Supplies", "+15550100201", {"suppliers"}},
        {"sam", "Sam Okafor", "Okafor Parts", "+15550100202", {"suppliers"}},
        {"lee", "Lee Chen", "Chen Dental", "+15550100203", {"customers"}},
        {"kim", "Kim Novak", "Novak Legal", "+15550100204", {"customers", "suppliers"}},
        {"max", "Max Müller", "", "+15550100205", {}},
        {"ana", "Ana Souza", "", "+15550100206", {}},
    };
    for (const auto& entry : contacts) {
        documents.put(company + "/contacts/" + entry.id,
                      contact(entry.name, entry.company, entry.phone, entry.groups));
    }
    // Alice's favourites: Bob in the company directory and Lee among the cloud contacts.
    const QString overlays = company + "/users/" + kUsers.front().id + "/contactOverlays/";
    // An overlay's id names the kind of entry as well as the entry: "kazoo:user:usr2" for Bob,
    // "canonical:lee" for the contact stored under contacts/lee. Renaming either id on one side
    // only would leave the favourite pointing at nobody.
    documents.put(overlays + "kazoo:user:" + kUsers.at(1).id, {{"favorite", true}});
    documents.put(overlays + "canonical:lee", {{"favorite", true}});
    const QString photoTime = QStringLiteral("@ts:2026-12-01T09:00:00Z");
    for (const LocalUser& user : kUsers) {
        documents.put(company + "/users/" + user.id, {{"displayName", user.displayName()}});
    }
    // Leaving here keeps avatar documents from naming a photo that was never stored; everything
    // above is seeded either way.
    if (media.photoPng.isEmpty()) {
        return;
    }
    // Only Bob and Carol get a photo, so users without an avatar occur too. The storage key and
    // avatarPath must be the same string, as that is the document's link to the image.
    for (const QString& userId : {QStringLiteral("usr2"), QStringLiteral("usr3")}) {
        const QString photo = "avatars/" + kLocalAccountId + "/" + userId + "/avatar.png";
        storage.objects.insert(photo, media.photoPng);
        documents.put(company + "/directoryAvatars/" + userId,
                      {{"avatarPath", photo}, {"avatarUpdatedAt", photoTime}});
    }
}

}  // namespace nembra::testing
