#pragma once

#include <memory>

#include "lib/features/voice/domain/media_stream.h"
#include "ortane/media/media_stream.h"

namespace nembra {

// A stream of the SIP stack's media engine as the published call records carry it.
class OrtaneMediaStreamHandle final : public MediaStream {
public:
    explicit OrtaneMediaStreamHandle(std::shared_ptr<ortane::MediaStream> stream)
        : stream_(std::move(stream)) {}

    QString id() const override { return QString::fromStdString(stream_->id()); }
    const std::shared_ptr<ortane::MediaStream>& stream() const { return stream_; }

    static MediaStreamHandle wrap(std::shared_ptr<ortane::MediaStream> stream) {
        return std::make_shared<OrtaneMediaStreamHandle>(std::move(stream));
    }
    // The engine's stream behind a record's handle; null for none or another kind.
    static std::shared_ptr<ortane::MediaStream> unwrap(const MediaStreamHandle& handle) {
        const auto* own = dynamic_cast<const OrtaneMediaStreamHandle*>(handle.get());
        return own ? own->stream_ : nullptr;
    }

private:
    std::shared_ptr<ortane::MediaStream> stream_;
};

}  // namespace nembra
