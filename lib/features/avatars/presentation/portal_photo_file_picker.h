#pragma once

#include "lib/features/avatars/presentation/photo_file_picker.h"

namespace nembra {

class PortalFileChooser;

// The profile-photo panel's open-file dialog on the Linux desktop: the desktop portal's file
// chooser limited to the filter's types, and the chosen file read from disk in 64 KiB chunks.
class PortalPhotoFilePicker final : public PhotoFilePicker {
public:
    static constexpr qint64 kChunkSize = 64 * 1024;

    // The chooser must outlive the picker.
    explicit PortalPhotoFilePicker(PortalFileChooser& chooser);

    [[nodiscard]] QCoro::Task<std::optional<PickedPhotoFile>> pickFile(
        PhotoFileFilter filter) override;

private:
    PortalFileChooser& chooser_;
};

}  // namespace nembra
