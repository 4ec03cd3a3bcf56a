#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "lib/features/avatars/domain/avatar_storage.h"
#include "support/call_gate.h"

namespace nembra::testing {

// Photo storage in memory. Each call is recorded ("loadImage <path>", "upload", "remove",
// "loadDirectory"); answers come from `photos` and `directory`, or the handler set for a call.
// While `gate.hold` is set, calls wait until the gate lets them go. Header only.
class FakeAvatarStorage final : public AvatarStorage {
public:
    QHash<QString, QByteArray> photos;
    AvatarDirectory directory;
    std::function<void()> directoryFailure;
    QString revision = QStringLiteral("2026-03-02T10:00:00Z");
    QStringList calls;
    std::optional<UserSession> session;

    // Holds calls while its `hold` is set.
    CallGate gate;

    bool configured() const override { return true; }
    void setSession(std::optional<UserSession> value) override { session = std::move(value); }
    QCoro::Task<AvatarMetadata> upload(QByteArray bytes) override {
        calls << QStringLiteral("upload");
        co_await held();
        const QString path = avatarObjectPath(session->accountId(), session->userId());
        photos.insert(path, bytes);
        co_return AvatarMetadata{.path = path, .revision = revision};
    }
    QCoro::Task<AvatarMetadata> remove() override {
        calls << QStringLiteral("remove");
        co_await held();
        co_return AvatarMetadata{.revision = revision};
    }
    QCoro::Task<std::optional<QByteArray>> loadImage(QString path) override {
        calls << QStringLiteral("loadImage ") + path;
        co_await held();
        co_return photos.contains(path) ? std::optional(photos.value(path)) : std::nullopt;
    }
    QCoro::Task<AvatarDirectory> loadDirectory() override {
        calls << QStringLiteral("loadDirectory");
        co_await held();
        if (directoryFailure) {
            directoryFailure();
        }
        co_return AvatarDirectory(directory);  // a copy: co_return moves from an lvalue
    }

private:
    AsyncDone held() { return gate.next(); }
};

}  // namespace nembra::testing
