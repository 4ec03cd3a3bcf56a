#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace nembra::testing {

class FakeDocumentDatabase;
class FakeKazooServer;
class FakeObjectStorage;

// The account that local-service and the whole-stack test serve: one account of three users who
// can sign in, each with a softphone whose SIP name is the user's extension (a numbered twin of
// a Kamailio test user, with its password), two more directory users without a phone, a voicemail
// box with four messages (two new), a second softphone of Alice's registered elsewhere, two
// outbound caller-ID numbers and, in the cloud, two contact groups with contacts in each,
// ungrouped contacts, two of Alice's favourites and profile photos of two users. Alice is an
// agent of the account's one call queue.
struct LocalUser {
    QString id;
    QString username;  // empty: in the directory only, no sign-in and no phone
    QString password;
    QString firstName;
    QString lastName;
    QString extension;
    QString sipName;
    QString sipPassword;

    QString displayName() const { return firstName + QLatin1Char(' ') + lastName; }
};

inline const QString kLocalAccountId = QStringLiteral("acc1");
inline const QString kLocalAccountName = QStringLiteral("nembra-local");
inline const QString kLocalVoicemailBox = QStringLiteral("box1");
inline const QString kLocalQueueId = QStringLiteral("queue1");
// Alice's second softphone, registered elsewhere, and the account's outbound numbers.
inline const QString kLocalSecondDeviceId = QStringLiteral("dev-alice-laptop");
inline const QStringList kLocalCallerIdNumbers{QStringLiteral("+15550100001"),
                                               QStringLiteral("+15550100002")};
// The cloud project the program's built-in cloud settings name, its default bucket, and the
// web API key local-service writes into its deployment settings.
inline const QString kLocalCloudProject = QStringLiteral("nembra-phone");
inline const QString kLocalCloudBucket = QStringLiteral("nembra-phone.firebasestorage.app");
inline const QString kLocalCloudApiKey = QStringLiteral("local-service-key");
// The test Kamailio's conference bridge user, where the local conference backend sends every
// leg of a three-way call; a `sip-phone --bridge` registered as it stands in for the bridge.
inline const QString kLocalBridgeSipName = QStringLiteral("bridge");
inline const QString kLocalBridgeSipPassword = QStringLiteral("bridge-interop-pass");

// The users who can sign in, then the directory-only ones.
const std::vector<LocalUser>& localUsers();
// The users who can sign in.
std::vector<LocalUser> localSignInUsers();

// What the seeded voicemail messages and profile photos are made of: the caller passes real
// media (a WAV, a PNG), made with libraries the fakes do not link.
struct LocalMedia {
    QByteArray voicemailWav;
    QByteArray photoPng;
};

struct LocalVoicemail {
    QString id;
    QString callerName;
    QString callerNumber;
    bool isNew = false;
    QString transcription;
};
const std::vector<LocalVoicemail>& localVoicemails();

// Serves the account on `server`, its SIP realm `realm`.
// `extraUsers` more directory users without a phone make a large company.
void seedLocalAccount(FakeKazooServer& server, const QString& realm, const LocalMedia& media = {},
                      int extraUsers = 0);
// Stores the company's cloud directory and the users' photos.
void seedLocalCloud(FakeDocumentDatabase& documents, FakeObjectStorage& storage,
                    const LocalMedia& media = {});

}  // namespace nembra::testing
