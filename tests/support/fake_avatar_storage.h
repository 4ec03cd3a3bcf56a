#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "lib/core/storage/async_outcome.h"
#include "lib/features/avatars/domain/avatar_storage.h"

namespace nembra::testing {

// Photo storage in memory. Each call is recorded ("loadImage <path>", "upload", "remove",
// "loadDirectory"); answers come from `photos` and `directory`, or the handler set for a call.
// While `hold` is set, calls wait until `releaseOne` or `release`. Header only.
class FakeAvatarStorage final : public AvatarStorage {
public:
    QHash<QString, QByteArray> photos;
    AvatarDirectory directory;
    std::function<void()> directoryFailure;
    QString revision = QStringLiteral("2026-03-02T10:00:00Z");
    bool hold = false;
    QStringList calls;
    std::optional<UserSession> session;

    int waiting() const { return static_cast<int>(gates_.size()); }
    // Lets the oldest waiting call go on.
    void releaseOne() {
        AsyncDone first = gates_.front();
        gates_.erase(gates_.begin());
        first.resolve({});
    }
    void release() {
        while (!gates_.empty()) {
            releaseOne();
        }
    }

    bool configured() const override { return true; }
    void setSession(std::optional<UserSession> value) override { session = std::move(value); }
    QCoro::Task<AvatarMetadata> upload(QByteArray bytes) override {
        calls << QStringLiteral("upload");
        co_await gate();
        const QString path = avatarObjectPath(session->accountId(), session->userId());
        photos.insert(path, bytes);
        co_return AvatarMetadata{.path = path, .revision = revision};
    }
    QCoro::Task<AvatarMetadata> remove() override {
        calls << QStringLiteral("remove");
        co_await gate();
        co_return AvatarMetadata{.revision = revision};
    }
    QCoro::Task<std::optional<QByteArray>> loadImage(QString path) override {
        calls << QStringLiteral("loadImage ") + path;
        co_await gate();
        co_return photos.contains(path) ? std::optional(photos.value(path)) : std::nullopt;
    }
    QCoro::Task<AvatarDirectory> loadDirectory() override {
        calls << QStringLiteral("loadDirectory");
        co_await gate();
        if (directoryFailure) {
            directoryFailure();
        }
        co_return AvatarDirectory(directory);  // a copy: co_return moves from an lvalue
    }

private:
    AsyncDone gate() {
        AsyncDone opened;
        if (hold) {
            gates_.push_back(opened);
        } else {
            opened.resolve({});
        }
        return opened;
    }

    std::vector<AsyncDone> gates_;
};

}  // namespace nembra::testing
