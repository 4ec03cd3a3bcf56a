// The local preferences and the watched lists, which the repository hands through.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "lib/features/account/data/app_data_repository.h"
#include "lib/features/account/data/database/app_database.h"
#include "lib/features/account/data/local_preference_keys.h"

namespace nembra {

namespace {

// The id reported for a device whose preference has no row, so callers are always given an id and
// never an absent one.
const QString kSystemDevice = QStringLiteral("system");

}  // namespace

// A missing row and an unknown name are not told apart here: both go to
// appAppearanceFromStorageName, which alone decides the result. The missing row is passed on as
// the empty string.
QCoro::Task<AppAppearance> AppDataRepository::loadAppearance() {
    const std::optional<QString> stored =
        co_await database_.readPreference(preference_keys::kAppearance);
    co_return appAppearanceFromStorageName(stored.value_or(QString()));
}

// Writes the text from storageName, the same form loadAppearance hands to
// appAppearanceFromStorageName, so the two functions must stay inverse. Returns the database's own
// task, so a failed write reaches the caller when it awaits.
QCoro::Task<> AppDataRepository::saveAppearance(AppAppearance appearance) {
    return database_.writePreference(preference_keys::kAppearance, storageName(appearance));
}

QCoro::Task<AudioDevicePreferences> AppDataRepository::loadAudioDevicePreferences() {
    // All three reads are requested before the first await, so none waits for the result of
    // another. A failure of any of them fails the whole load.
    auto readingSpeaker = database_.readPreference(preference_keys::kSpeaker);
    auto readingMicrophone = database_.readPreference(preference_keys::kMicrophone);
    auto readingCamera = database_.readPreference(preference_keys::kCamera);
    const std::optional<QString> speaker = co_await readingSpeaker;
    const std::optional<QString> microphone = co_await readingMicrophone;
    const std::optional<QString> camera = co_await readingCamera;
    // Each id falls back on its own: with only a speaker stored as "usb-1", the result is speaker
    // "usb-1", microphone "system" and camera "system".
    const AudioDevicePreferences preferences({.speakerId = speaker.value_or(kSystemDevice),
                                              .microphoneId = microphone.value_or(kSystemDevice),
                                              .cameraId = camera.value_or(kSystemDevice)});
    co_return preferences;
}

QCoro::Task<> AppDataRepository::saveSpeakerPreference(QString deviceId) {
    return database_.writePreference(preference_keys::kSpeaker, std::move(deviceId));
}

QCoro::Task<> AppDataRepository::saveMicrophonePreference(QString deviceId) {
    return database_.writePreference(preference_keys::kMicrophone, std::move(deviceId));
}

// Gives none for a missing row and for text that is not valid JSON, so a damaged row means nothing
// is remembered rather than a failed load. The row itself is left as it is.
QCoro::Task<std::optional<RememberedLoginIdentity>> AppDataRepository::loadRememberedLogin() {
    const std::optional<QString> stored =
        co_await database_.readPreference(preference_keys::kRememberedLogin);
    if (!stored) {
        co_return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        co_return std::nullopt;
    }
    // A QJsonDocument parsed without error has an object or an array at its root. An array is
    // handed on as it is, which leaves fromJson to judge the shape.
    const QJsonValue value =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    co_return RememberedLoginIdentity::fromJson(value);
}

QCoro::Task<> AppDataRepository::clearRememberedLogin() {
    // On the chain, so it cannot overtake a sign-in's saving of the remembered login.
    const Write<void> remove = [this]() {
        // Runs on the chain without the generation check of commitSessionMutation, so a sign-out
        // while it waits for its turn does not drop the removal.
        return database_.deletePreference(preference_keys::kRememberedLogin);
    };
    co_await localMutations_.run(remove);
}

// The caller owns the returned watch. As with the other three watches, the listeners are moved
// straight into the database and the repository keeps no reference to either.
std::unique_ptr<QueryWatch> AppDataRepository::watchCallHistory(const QString& accountId,
                                                                Listener<QList<RecentCall>> onList,
                                                                FailureListener onFailure) {
    return database_.watchCallHistory(accountId, std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDataRepository::watchContacts(const QString& accountId,
                                                             Listener<QList<Contact>> onList,
                                                             FailureListener onFailure) {
    return database_.watchContacts(accountId, std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDataRepository::watchDevices(const QString& accountId,
                                                            Listener<QList<UserDevice>> onList,
                                                            FailureListener onFailure) {
    return database_.watchDevices(accountId, std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDataRepository::watchVoicemails(
    const QString& accountId, Listener<QList<VoicemailMessage>> onList, FailureListener onFailure) {
    return database_.watchVoicemails(accountId, std::move(onList), std::move(onFailure));
}

}  // namespace nembra
