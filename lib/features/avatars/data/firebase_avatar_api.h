#pragma once

#include <QJsonObject>
#include <QUrl>

#include "lib/features/avatars/domain/avatar_exception.h"
#include "lib/features/avatars/domain/avatar_storage.h"
#include "lib/features/cloud/data/firebase_user_client.h"

namespace nembra {

// Profile photos: the PNG object in cloud object storage, and where it lies (path and time of
// the last change) in three documents per user: the user's own document, the company's photo
// directory mirror, and the user's canonical contact when one exists. Uploads and removals
// publish to all of them in one commit; a directory read repairs the signed-in user's stale
// mirrors. Everything goes through the shared cloud identity client.
class FirebaseAvatarApi final : public AvatarStorage {
public:
    static inline const QString kTooLargeToUpload =
        QStringLiteral("Choose a PNG photo smaller than 5 MB.");
    static inline const QString kTooLargeToShow =
        QStringLiteral("This photo is too large to display.");
    static inline const QString kDirectoryFailed = QStringLiteral("Could not load company photos.");
    static inline const QString kDirectoryIncomplete =
        QStringLiteral("Could not finish loading company photos.");
    static constexpr int kPageSize = 200;
    // A listing that has not ended after this many pages is given up.
    static constexpr int kPageCap = 100;

    // `storage` is the object-storage service's origin.
    FirebaseAvatarApi(FirebaseUserClient& client, QUrl storage);

    bool configured() const override;
    void setSession(std::optional<UserSession> session) override;
    [[nodiscard]] QCoro::Task<AvatarMetadata> upload(QByteArray bytes) override;
    [[nodiscard]] QCoro::Task<AvatarMetadata> remove() override;
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> loadImage(QString path) override;
    [[nodiscard]] QCoro::Task<AvatarDirectory> loadDirectory() override;

    // "avatar_" and 9 random bytes in lower-case hexadecimal without leading zeros.
    static QString newBoundary();
    // One entry of a commit's "writes".
    QJsonObject write(const FirebaseUserScopePtr& scope, const QString& path,
                      const AvatarMetadata& metadata, bool canonical, bool serverTimestamp) const;

private:
    struct Canonical {
        bool exists = false;
        AvatarMetadata metadata;
    };

    QUrl storageUrl(const std::optional<QString>& objectPath) const;
    [[nodiscard]] QCoro::Task<Canonical> canonical(FirebaseUserScopePtr scope);
    [[nodiscard]] QCoro::Task<AvatarMetadata> publish(FirebaseUserScopePtr scope,
                                                      std::optional<QString> path);
    [[nodiscard]] QCoro::Task<> mirror(FirebaseUserScopePtr scope, AvatarMetadata own, bool stale,
                                       std::optional<QString> updateTime);
    [[nodiscard]] QCoro::Task<> readCanonicalAvatars(FirebaseUserScopePtr scope,
                                                     QHash<QString, AvatarMetadata>& users);
    AvatarMetadata metadataOf(const FirebaseUserScopePtr& scope, const QJsonValue& document,
                              const QString& userId) const;
    QString resourceName(const QString& path) const;

    FirebaseUserClient& client_;
    QUrl storage_;
};

}  // namespace nembra
