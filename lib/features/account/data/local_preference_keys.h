#pragma once

#include <QString>

namespace nembra::preference_keys {

// Keys of the local database's preference table that the repository reads and writes.
inline const QString kAppearance = QStringLiteral("appearance");
inline const QString kSpeaker = QStringLiteral("audio_speaker");
inline const QString kMicrophone = QStringLiteral("audio_microphone");
// Read only: nothing chooses a camera yet.
inline const QString kCamera = QStringLiteral("video_camera");
inline const QString kRememberedLogin = QStringLiteral("login_remembered_identity");

}  // namespace nembra::preference_keys
