#pragma once

#include <QPointer>
#include <QQuickAsyncImageProvider>

#include "lib/core/ui/sp_avatar_scope.h"

namespace nembra {

// Serves "image://avatars/<revision>/<reference>" from the scope's photo source. Bytes that do
// not decode, and a load without bytes, fail the request, so the avatar keeps its initials.
class AvatarImageProvider final : public QQuickAsyncImageProvider {
public:
    explicit AvatarImageProvider(SpAvatarScope* scope) : scope_(scope) {}

    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

private:
    QPointer<SpAvatarScope> scope_;
};

}  // namespace nembra
