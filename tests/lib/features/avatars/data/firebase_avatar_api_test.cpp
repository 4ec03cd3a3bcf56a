/*
 * Runs FirebaseAvatarApi against a local fake database and a fake object storage, and inspects
 * what reaches them. Uploading or removing a photo changes the stored object and then publishes
 * path and revision to several documents in one commit: the user document, its mirror and, if
 * there is one, the canonical contact. Loading the directory goes the other way, merging mirrors
 * and contacts into one entry per user and repairing the signed-in user's stale copies. Each test
 * seeds documents first, runs one call to its end and then compares the stored fields, commits or
 * requests.
 */
#include "lib/features/avatars/data/firebase_avatar_api.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include "support/cloud_test_rig.h"
#include "support/fake_object_storage.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using testing::CloudTestRig;
using testing::FakeObjectStorage;
using testing::runTask;
using testing::TestCertificates;

// These paths all belong to usr1 of acc1, the signed-in user of the rig: the user document, its
// two published copies and the stored photo.
const QString kUserDocument = QStringLiteral("companies/acc1/users/usr1");
const QString kMirror = QStringLiteral("companies/acc1/directoryAvatars/usr1");
const QString kCanonical = QStringLiteral("companies/acc1/contacts/int_usr1");
const QString kOwnPhoto = QStringLiteral("avatars/acc1/usr1/avatar.png");

// Like a plain failure check, but other exceptions are reported with a prefix, so a wrong type
// shows its text and cannot pass for an expected avatar message.
template <typename T>
QString avatarFailureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const AvatarException& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no failure");
}

class FirebaseAvatarApiTest : public testing::CertificateSuite {
protected:
    // A failed ASSERT here keeps the test body from running without servers. The user document
    // starts with a displayName so that a test can see whether publishing leaves unrelated fields
    // alone.
    void SetUp() override {
        ASSERT_TRUE(rig.listening);
        ASSERT_TRUE(storage.listen());
        client = std::make_unique<FirebaseAvatarApi>(*rig.client, storage.baseUrl());
        rig.database.put(kUserDocument, {{"displayName", "Alice"}});
    }

    // Without this call there is no canonical contact, and publishing makes two writes instead of
    // three. A key in extra replaces the default of the same name.
    void putCanonical(QVariantMap extra = {}) {
        QVariantMap fields{{"kind", "internal"}, {"internalUserId", "usr1"}};
        fields.insert(extra);
        rig.database.put(kCanonical, fields);
    }

    // Needs at least one commit, since last() on an empty list is not allowed.
    QJsonArray lastWrites() const { return rig.database.commits.last().value("writes").toArray(); }

    // Comes before storage, which takes its identity and bucket from here. The client is declared
    // after both, so it is destroyed before the servers and the cloud client it uses.
    CloudTestRig rig{*certificates};
    FakeObjectStorage storage{certificates->serverConfiguration(), rig.identity,
                              rig.client->config().bucket()};
    // Made once the storage server listens, so that it knows the port.
    std::unique_ptr<FirebaseAvatarApi> client;
    FirebaseAvatarApi& api() { return *client; }
};

TEST_F(FirebaseAvatarApiTest, UploadsWithinTheSizeBoundsAndPublishes) {
    // An empty photo and one a single byte over the limit get the same message, and no request is
    // sent for either. Exactly kMaxPhotoBytes is accepted below.
    for (const qsizetype size : {qsizetype(0), AvatarStorage::kMaxPhotoBytes + 1}) {
        EXPECT_EQ(avatarFailureOf(api().upload(QByteArray(size, 'x'))),
                  FirebaseAvatarApi::kTooLargeToUpload);
    }
    EXPECT_EQ(storage.count("POST"), 0);

    const QByteArray photo(AvatarStorage::kMaxPhotoBytes, 'p');
    const AvatarMetadata published = runTask(api().upload(photo));
    EXPECT_EQ(published.path, kOwnPhoto);
    EXPECT_TRUE(published.revision);
    EXPECT_EQ(storage.objects.value(kOwnPhoto), photo);
    EXPECT_TRUE(storage.lastUploadType.startsWith("multipart/related; boundary=avatar_"));
    // Compares the exact JSON text of the metadata part, so a change of key order or spacing fails
    // as well.
    EXPECT_TRUE(storage.lastUploadBody.contains(
        R"({"cacheControl":"private, max-age=0, no-cache","contentType":"image/png","name":"avatars/acc1/usr1/avatar.png"})"));
    EXPECT_EQ(lastWrites().size(), 2);  // no canonical contact
    EXPECT_EQ(rig.database.fields(kMirror).value("avatarPath").toObject().value("stringValue"),
              kOwnPhoto);
    // The returned revision must equal the stored timestamp, because callers compare revisions to
    // tell whether a photo has changed.
    EXPECT_EQ(rig.database.fields(kUserDocument)
                  .value("avatarUpdatedAt")
                  .toObject()
                  .value("timestampValue"),
              *published.revision);
    // Publishing merges into the user document; a write that replaced the whole document would
    // lose the name.
    EXPECT_TRUE(rig.database.fields(kUserDocument).contains("displayName"));

    putCanonical();
    runTask(api().upload("png"));
    ASSERT_EQ(lastWrites().size(), 3);
    // The contact is the third write and carries two server-side transforms where the photo fields
    // alone would need one timestamp; updatedAt is set as well.
    const QJsonArray transforms = lastWrites().at(2).toObject().value("updateTransforms").toArray();
    EXPECT_EQ(transforms.size(), 2);
    EXPECT_TRUE(rig.database.fields(kCanonical).contains("updatedAt"));
}

TEST_F(FirebaseAvatarApiTest, BoundariesAreRandomHex) {
    // The prefix is followed by 9 to 18 lowercase hex digits, and two calls in a row must differ.
    const QRegularExpression form(QStringLiteral("^avatar_[0-9a-f]{9,18}$"));
    const QString first = FirebaseAvatarApi::newBoundary();
    const QString second = FirebaseAvatarApi::newBoundary();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
}

TEST_F(FirebaseAvatarApiTest, DownloadsOnlyPhotosOfTheAccount) {
    storage.objects.insert(kOwnPhoto, "png-bytes");
    EXPECT_EQ(runTask(api().loadImage(kOwnPhoto)), QByteArray("png-bytes"));
    // Another account, a parent segment, an empty segment, an extra segment and a wrong file name
    // all give no photo without a request, so the GET count stays at the 1 of the good path.
    for (const char* path :
         {"avatars/acc2/usr1/avatar.png", "avatars/acc1/../avatar.png", "avatars/acc1//avatar.png",
          "avatars/acc1/usr1/avatar.png/x", "avatars/acc1/usr1/photo.png"}) {
        EXPECT_EQ(runTask(api().loadImage(path)), std::nullopt) << path;
    }
    EXPECT_EQ(storage.count("GET"), 1);
    // Another user's photo in the same account is a permitted path, so the server is asked, and
    // its answer means no photo instead of a failure.
    EXPECT_EQ(runTask(api().loadImage("avatars/acc1/usr9/avatar.png")), std::nullopt);  // 404

    // An oversized object is a failure with its own message, not an absent photo.
    storage.objects.insert("avatars/acc1/big/avatar.png",
                           QByteArray(AvatarStorage::kMaxPhotoBytes + 1, 'b'));
    EXPECT_EQ(avatarFailureOf(api().loadImage("avatars/acc1/big/avatar.png")),
              FirebaseAvatarApi::kTooLargeToShow);
}

TEST_F(FirebaseAvatarApiTest, RemovingAPhotoThatIsGoneStillPublishes) {
    // Nothing is stored, so the delete finds no object. The result still has a revision, and the
    // path is written as an explicit null instead of being left out.
    const AvatarMetadata removed = runTask(api().remove());
    EXPECT_EQ(removed.path, std::nullopt);
    EXPECT_TRUE(removed.revision);
    EXPECT_TRUE(
        rig.database.fields(kUserDocument).value("avatarPath").toObject().contains("nullValue"));
}

TEST_F(FirebaseAvatarApiTest, DirectoryMergesCanonicalContactsByRevisionInstant) {
    // The prefix makes the fake database store a timestamp; revisions read back below come without
    // it. A text without the prefix stays a plain string.
    const QString t1 = "@ts:2026-03-01T10:00:00Z";
    const QString t2 = "@ts:2026-03-01T11:00:00Z";
    const auto photo = [](const QString& user) { return "avatars/acc1/" + user + "/avatar.png"; };
    rig.database.put("companies/acc1/directoryAvatars/u1",
                     {{"avatarPath", photo("u1")}, {"avatarUpdatedAt", t1}});
    rig.database.put("companies/acc1/directoryAvatars/u2",
                     {{"avatarPath", photo("u2")}, {"avatarUpdatedAt", t2}});
    rig.database.put("companies/acc1/directoryAvatars/u3",
                     {{"avatarPath", photo("u3")}, {"avatarUpdatedAt", "x"}});
    rig.database.put("companies/acc1/directoryAvatars/u5",
                     {{"avatarPath", photo("u1")}});  // another user's path
    // The added "?c" makes the contact's path malformed, so wherever the contact wins the merge,
    // the entry shows its revision but no path.
    const auto canonical = [&](const QString& user, const QString& revision) {
        rig.database.put("companies/acc1/contacts/int_" + user, {{"kind", "internal"},
                                                                 {"internalUserId", user},
                                                                 {"avatarPath", photo(user) + "?c"},
                                                                 {"avatarUpdatedAt", revision}});
    };
    canonical("u1", t1);            // same instant: the canonical contact wins
    canonical("u2", "not a time");  // never replaces an existing entry
    canonical("u3", t1);            // parses, replaces an unparsable one
    canonical("u4", "not a time");  // fills a user the mirrors lack
    // A contact with an empty internalUserId names no user and must add no entry.
    rig.database.put("companies/acc1/contacts/int_u6",
                     {{"kind", "internal"}, {"internalUserId", ""}, {"avatarPath", "p"}});

    const AvatarDirectory directory = runTask(api().loadDirectory());
    // Both revisions of u1 are the same instant, so the missing path in the next check is the
    // proof that the contact won.
    EXPECT_EQ(directory.users.value("u1").revision, "2026-03-01T10:00:00Z");
    EXPECT_EQ(directory.users.value("u1").path, std::nullopt);  // the canonical path is malformed
    // The mirror's 11:00 stays, because the contact's revision is no time.
    EXPECT_EQ(directory.users.value("u2").revision, "2026-03-01T11:00:00Z");
    EXPECT_EQ(directory.users.value("u3").revision, "2026-03-01T10:00:00Z");
    EXPECT_EQ(directory.users.value("u4").revision, "not a time");
    // The mirror of u5 names the photo of u1; a path that belongs to another user is dropped while
    // the entry is kept.
    EXPECT_EQ(directory.users.value("u5").path, std::nullopt);
    EXPECT_FALSE(directory.users.contains("u6"));
    // The signed-in user has no mirror or contact here, yet appears among the users with the same
    // entry as own.
    EXPECT_EQ(directory.users.value("usr1"), directory.own);
    const QJsonObject query = rig.database.queries.last();
    // The contact query asks for three fields instead of whole documents.
    EXPECT_EQ(query.value("select").toObject().value("fields").toArray().size(), 3);
}

TEST_F(FirebaseAvatarApiTest, RepairsStaleMirrorsOnlyWhenNeeded) {
    rig.database.put(kUserDocument,
                     {{"avatarPath", kOwnPhoto}, {"avatarUpdatedAt", "@ts:2026-03-01T10:00:00Z"}});
    rig.database.put(kMirror,
                     {{"avatarPath", kOwnPhoto}, {"avatarUpdatedAt", "@ts:2026-03-01T10:00:00Z"}});
    putCanonical({{"avatarPath", kOwnPhoto}, {"avatarUpdatedAt", "@ts:2026-03-01T10:00:00Z"}});
    // User document, mirror and contact agree on path and revision, so reading the directory must
    // write nothing.
    runTask(api().loadDirectory());
    EXPECT_EQ(rig.database.requests("commit"), 0);

    // Makes the contact alone a month older than the user document, so the mirror needs no write.
    putCanonical({{"avatarPath", kOwnPhoto}, {"avatarUpdatedAt", "@ts:2026-02-01T10:00:00Z"}});
    const AvatarDirectory directory = runTask(api().loadDirectory());
    ASSERT_EQ(rig.database.requests("commit"), 1);
    const QJsonArray writes = lastWrites();
    ASSERT_EQ(writes.size(), 2);
    // The first write is conditional on the updateTime read before. If that document changes in
    // between, the whole commit fails and the repair cannot publish outdated values.
    EXPECT_TRUE(writes.at(0).toObject().value("currentDocument").toObject().contains("updateTime"));
    EXPECT_EQ(writes.at(1).toObject().value("update").toObject().value("name").toString(),
              rig.database.resourceName(kCanonical));
    // The contact takes over the revision of the user document, not a new one.
    EXPECT_EQ(
        rig.database.fields(kCanonical).value("avatarUpdatedAt").toObject().value("timestampValue"),
        "2026-03-01T10:00:00Z");
    EXPECT_EQ(directory.own.revision, "2026-03-01T10:00:00Z");
}

TEST_F(FirebaseAvatarApiTest, ARepeatedPageTokenFails) {
    rig.database.put(kMirror, {});
    // The listing keeps returning the same page token. Following it would loop forever, and
    // stopping quietly would pass off a partial directory as whole, so the call has to fail.
    rig.database.stuckPageToken.insert("companies/acc1/directoryAvatars", "again");
    EXPECT_EQ(avatarFailureOf(api().loadDirectory()), FirebaseAvatarApi::kDirectoryIncomplete);
}

}  // namespace
}  // namespace nembra
