/*
 * Carries out the account's operations across the server client, the secure vault and the local
 * database. A change usually notes the session generation before its first wait, calls the server,
 * and then hands a local write with that generation to commitSessionMutation. signOut and
 * invalidateAuthentication raise the generation, which is how work begun under an earlier session
 * is recognised. Coroutine parameters are mostly taken by value, so that they outlive the caller's
 * arguments across waits.
 */
#include "lib/features/account/data/app_data_repository.h"

#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/data/database/app_database_schema.h"
#include "lib/features/account/data/local_preference_keys.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace nembra {

// Functions handed to a coroutine are built into named variables before the co_await: g++ 12
// destroys some temporaries built inside a co_await expression twice.

namespace {

const QString kSignInOperation = QStringLiteral("app_data_repository.signIn");
const QString kVoicemailDetailsOperation =
    QStringLiteral("app_data_repository.loadVoicemailDetails");

const QString kDeviceInUseElsewhere =
    QStringLiteral("That softphone is currently registered somewhere else.");
const QString kNoVoicemailBoxAssigned =
    QStringLiteral("No voicemail box is assigned to this user.");
const QString kNoVoicemailBoxConfigured = QStringLiteral("No voicemail box is configured.");
const QString kTranscriptionUnavailable = QStringLiteral("Unable to load transcription right now.");
const QString kAudioUnavailable = QStringLiteral("Unable to load voicemail audio right now.");

// A missing value and an empty string both count as absent.
bool isPresent(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// The rule every device choice follows: a device that another registration holds is taken
// over only when the user said so; the device already chosen here is never refused.
void ensureMayTakeOver(const UserDevice& device, bool allowTakeover) {
    if (device.isInUse() && !device.isSelected() && !allowTakeover) {
        throw KazooApiException(kDeviceInUseElsewhere);
    }
}

// A failed call keeps its direction; every other disposition has a call type of its own.
CallType callTypeFor(const CompletedVoiceCall& call) {
    // There is no default case, so a compiler that warns about switches can point out a
    // disposition added later. A failed call breaks out to the direction test below.
    switch (call.disposition()) {
        case VoiceCallDisposition::incoming:
            return CallType::incoming;
        case VoiceCallDisposition::outgoing:
            return CallType::outgoing;
        case VoiceCallDisposition::missed:
            return CallType::missed;
        case VoiceCallDisposition::rejected:
            return CallType::rejected;
        case VoiceCallDisposition::failed:
            break;
    }
    return call.direction() == VoiceCallDirection::outgoing ? CallType::outgoing
                                                            : CallType::incoming;
}

template <class Predicate>
std::optional<UserDevice> firstDevice(const QList<UserDevice>& devices, Predicate matches) {
    // The first match in list order wins, and the result is a copy that does not depend on the
    // list.
    const auto found = std::find_if(devices.begin(), devices.end(), matches);
    if (found == devices.end()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace

AppDataRepository::AppDataRepository(KazooGateway& api, AppDatabase& database,
                                     SecureSessionStore& secureStore, AppLog& log)
    : api_(api), database_(database), secureStore_(secureStore), log_(log) {}

void AppDataRepository::ensureCurrentSessionGeneration(qint64 generation) const {
    // The counter only goes up here, so a generation noted before a sign-out does not match again
    // later.
    if (generation != sessionGeneration_) {
        throw StaleSessionError();
    }
}

std::optional<QString> AppDataRepository::voicemailBoxOf(const UserSession& session) {
    // An empty box id becomes nullopt, so callers need a single test and do not put an empty id
    // into a request.
    return isPresent(session.voicemailBoxId()) ? session.voicemailBoxId() : std::nullopt;
}

QString AppDataRepository::failureText(std::exception_ptr failure, const QString& fallback) {
    try {
        // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be
        // null. A KazooApiException supplies its own message; anything else gives the fallback.
        std::rethrow_exception(failure);
    } catch (const KazooApiException& refused) {
        return refused.message();
    } catch (...) {
        return fallback;
    }
}

// --- Sign-in, restore, sign-out ------------------------------------------------------------

QCoro::Task<UserSession> AppDataRepository::signIn(LoginCredentials credentials, bool rememberMe) {
    // Noted before the first wait: if a sign-out raises the counter from 3 to 4 while the server
    // answers, the save below still carries 3.
    const qint64 generation = sessionGeneration_;
    // The client raises its authentication generation before its first wait, so the value read
    // right after the call is this sign-in's own.
    auto authenticating = api_.authenticate(credentials);
    const qint64 authenticationGeneration = api_.authenticationGeneration();
    std::exception_ptr failure;
    try {
        const UserSession session = co_await authenticating;
        // Stays empty unless the user asked to be remembered, and then the transaction deletes any
        // login remembered earlier. The names are trimmed, so " ana " is stored as "ana"; the
        // password is not part of this record.
        std::optional<QString> remembered;
        if (rememberMe) {
            remembered = QString::fromUtf8(
                RememberedLoginIdentity({.username = credentials.username().trimmed(),
                                         .accountName = credentials.accountName().trimmed()})
                    .toJsonText());
        }
        const QStringList tables{AppDatabaseSchema::tables().sessions.name(),
                                 AppDatabaseSchema::tables().appPreferences.name()};
        // The session and the remembered login change in one transaction, so a failure in either
        // leaves both as they were. The values are captured by copy because the function is handed
        // on to run later.
        const std::function<void(AppDatabaseStatements&)> saveTogether =
            [session, remembered](AppDatabaseStatements& statements) {
                statements.saveSession(session);
                if (remembered) {
                    statements.writePreference(preference_keys::kRememberedLogin, *remembered);
                } else {
                    statements.deletePreference(preference_keys::kRememberedLogin);
                }
            };
        const Write<void> save = [this, tables, saveTogether]() {
            return database_.transaction<void>(tables, saveTogether);
        };
        co_await commitSessionMutation(generation, save);
        co_return session;
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is carried out of it and
        // the clean-up waits below.
        failure = std::current_exception();
    }
    // The clean-up ends before the caller sees the failure, so an immediate retry does not overlap
    // with it.
    co_await signInFailed(failure, generation, authenticationGeneration);
    std::rethrow_exception(failure);
}

QCoro::Task<> AppDataRepository::signInFailed(std::exception_ptr failure, qint64 generation,
                                              qint64 authenticationGeneration) {
    // A superseded sign-in is logged too; only the clearing depends on the check below.
    log_.write(LogSeverity::warning, LogSource::auth, QStringLiteral("Operation failed"),
               {.error = failure, .operation = kSignInOperation});
    // What this sign-in (or the session before it) left in the vault goes. Once a newer
    // sign-in or a sign-out has begun, the vault's session is no longer this one's to clear;
    // a later sign-in's writes queue behind this clearing, so checking here is enough.
    const bool superseded = generation != sessionGeneration_ ||
                            authenticationGeneration != api_.authenticationGeneration();
    if (!superseded) {
        co_await secureStore_.clearSession();
    }
}

QCoro::Task<std::optional<UserSession>> AppDataRepository::restoreSession() {
    // QCoro tasks start when called, so all four reads are under way before the first is awaited.
    auto readingSession = database_.currentSession();
    auto readingToken = secureStore_.readAccessToken();
    auto readingHash = secureStore_.readAuthHash();
    auto readingAccountName = secureStore_.readAccountName();
    const std::optional<UserSession> session = co_await readingSession;
    const std::optional<QString> token = co_await readingToken;
    const std::optional<QString> hash = co_await readingHash;
    const std::optional<QString> accountName = co_await readingAccountName;

    // A session counts only when its row and all three vault values are there, none of them empty.
    if (session && isPresent(token) && isPresent(hash) && isPresent(accountName)) {
        co_return session;
    }
    // This tests for missing values, not empty ones: an empty token with nothing else still counts
    // as a remnant and is cleared through signOut. A first start, with nothing stored at all,
    // skips that work.
    const bool nothingStored = !session && !token && !hash && !accountName;
    if (!nothingStored) {
        co_await signOut();
    }
    co_return std::nullopt;
}

void AppDataRepository::invalidateAuthentication() {
    // Stored data stays untouched here, unlike in signOut: only the client's authentication and
    // the generation change, which makes work already under way out of date.
    api_.invalidateAuthentication();
    ++sessionGeneration_;
}

QCoro::Task<> AppDataRepository::signOut() {
    api_.invalidateAuthentication();
    // Raised before the clearing is queued, so work begun earlier is out of date at once. With two
    // quick sign-outs, generations 5 and 6, the first clearing finds 6 on its turn, throws and
    // leaves the work to the second.
    const qint64 generation = ++sessionGeneration_;
    const Write<void> clear = [this, generation]() { return clearSignedOutSession(generation); };
    co_await localMutations_.run(clear);
}

QCoro::Task<> AppDataRepository::clearSignedOutSession(qint64 generation) {
    // A further sign-out or invalidation queued meanwhile clears on its own turn instead.
    ensureCurrentSessionGeneration(generation);
    // The vault goes first. Should the database step then fail, the next restoreSession finds a
    // session row without its token and signs out again.
    co_await secureStore_.clearSession();
    co_await database_.clearUserData();
}

// --- Devices -------------------------------------------------------------------------------

QCoro::Task<> AppDataRepository::selectDevice(bool allowTakeover, UserDevice device,
                                              UserSession session) {
    // The generation is read at the call, before anything waits, so it belongs to the session in
    // which the user chose the device.
    co_await selectDeviceAt(device, sessionGeneration_, session, allowTakeover);
}

QCoro::Task<> AppDataRepository::selectDeviceAt(UserDevice device, qint64 generation,
                                                UserSession session, bool allowTakeover) {
    // Checked before the request, so a refused device's secret is not fetched.
    ensureMayTakeOver(device, allowTakeover);
    const DeviceSecret secret = co_await api_.getDeviceSecret(session.accountId(), device.id());
    // The function captures copies and only starts storeDeviceSecret, whose own frame keeps the
    // arguments through its waits.
    const Write<void> store = [this, accountId = session.accountId(), secret,
                               deviceId = device.id()]() {
        return storeDeviceSecret(accountId, secret, deviceId);
    };
    co_await commitSessionMutation(generation, store);
}

QCoro::Task<> AppDataRepository::storeDeviceSecret(QString accountId, DeviceSecret secret,
                                                   std::optional<QString> deviceToSelect) {
    // The secret is written before the selection: if the vault refuses it, the database does not
    // point to a device whose secret is missing. Without deviceToSelect the selection stays as it
    // is.
    co_await secureStore_.writeDeviceSecret(secret.id(), secret.password(), secret.username());
    if (deviceToSelect) {
        co_await database_.selectDevice(accountId, *deviceToSelect);
    }
}

QCoro::Task<std::optional<DeviceSecret>> AppDataRepository::loadDeviceSecret(UserSession session) {
    // Noted ahead of several waits, since the session may end during any of them before the secret
    // is stored.
    const qint64 generation = sessionGeneration_;
    // A secret already in the vault ends the search, with no database or server access.
    if (const std::optional<DeviceSecret> stored = co_await secureStore_.readDeviceSecret()) {
        co_return stored;
    }
    const QList<UserDevice> devices = co_await database_.devicesForAccount(session.accountId());
    const std::optional<QString> preferredId = co_await secureStore_.readPreferredDeviceId();
    std::optional<UserDevice> device =
        firstDevice(devices, [](const UserDevice& candidate) { return candidate.isSelected(); });
    // The database's selection comes first; the vault's preferred id is a fallback for when no
    // device is marked. An id that matches none of the account's devices leads to nullopt, not an
    // error.
    if (!device && preferredId) {
        device = firstDevice(
            devices, [&](const UserDevice& candidate) { return candidate.id() == *preferredId; });
    }
    if (!device) {
        co_return std::nullopt;
    }
    // No takeover check: the device was chosen here before, so it is this user's to register.
    const DeviceSecret secret = co_await api_.getDeviceSecret(session.accountId(), device->id());
    // A device already selected needs only its secret stored. One found through the preferred id
    // is also marked in the database, so that the next search finds it directly.
    const std::optional<QString> deviceToSelect =
        device->isSelected() ? std::nullopt : std::optional<QString>(device->id());
    const Write<void> store = [this, accountId = session.accountId(), secret, deviceToSelect]() {
        return storeDeviceSecret(accountId, secret, deviceToSelect);
    };
    co_await commitSessionMutation(generation, store);
    co_return secret;
}

// --- Voicemail -----------------------------------------------------------------------------

QCoro::Task<VoicemailDetails> AppDataRepository::loadVoicemailDetails(QString messageId,
                                                                      UserSession session) {
    const qint64 generation = sessionGeneration_;
    const std::optional<QString> boxId = voicemailBoxOf(session);
    if (!boxId) {
        throw KazooApiException(kNoVoicemailBoxAssigned);
    }
    VoicemailDetails::Fields details{.messageId = messageId};
    // Both loads start here and run side by side, writing different fields of details through a
    // reference. That object lives in this coroutine's frame, so both must be awaited before it
    // returns. Each load turns its failures into error texts, so a failed transcription does not
    // end this frame while the audio is still loading.
    auto transcribing = loadTranscription(session, *boxId, messageId, generation, details);
    auto fetchingAudio = loadAudio(session, *boxId, messageId, details);
    co_await transcribing;
    co_await fetchingAudio;
    // The loads catch every exception, including one from the transcript's commit, so the session
    // is checked once more before any result leaves.
    ensureCurrentSessionGeneration(generation);
    co_return VoicemailDetails(details);
}

QCoro::Task<> AppDataRepository::loadTranscription(UserSession session, QString boxId,
                                                   QString messageId, qint64 generation,
                                                   VoicemailDetails::Fields& details) {
    try {
        const std::optional<QString> text =
            co_await api_.getVoicemailTranscription(session.accountId(), boxId, messageId);
        // Set before the local save, so a failed save leaves the text in the result beside the
        // error. A message without a transcription gives neither a text nor an error and writes
        // nothing.
        details.transcription = text;
        if (text) {
            const Write<int> store = [this, accountId = session.accountId(), messageId, text]() {
                return database_.updateVoicemailTranscript(accountId, messageId, *text);
            };
            co_await commitSessionMutation(generation, store);
        }
    } catch (...) {
        log_.error(LogSource::auth, kVoicemailDetailsOperation, std::current_exception());
        details.transcriptionError =
            failureText(std::current_exception(), kTranscriptionUnavailable);
    }
}

QCoro::Task<> AppDataRepository::loadAudio(UserSession session, QString boxId, QString messageId,
                                           VoicemailDetails::Fields& details) {
    try {
        // The audio goes only into the result; it is not saved locally. A failure sets audioError
        // and leaves the transcription alone.
        details.audio = co_await api_.getVoicemailAudio(session.accountId(), boxId, messageId);
    } catch (...) {
        log_.error(LogSource::auth, kVoicemailDetailsOperation, std::current_exception());
        details.audioError = failureText(std::current_exception(), kAudioUnavailable);
    }
}

QCoro::Task<> AppDataRepository::updateVoicemailFolder(QString folder, QString messageId,
                                                       UserSession session) {
    const qint64 generation = sessionGeneration_;
    const std::optional<QString> boxId = voicemailBoxOf(session);
    if (!boxId) {
        // Without a voicemail box the move is silently skipped, whereas deleteVoicemail reports an
        // error.
        co_return;
    }
    // The server goes first: if it refuses, the exception leaves the local folder unchanged.
    co_await api_.updateVoicemailFolder(session.accountId(), folder, *boxId, messageId);
    const Write<int> store = [this, accountId = session.accountId(), folder, messageId]() {
        return database_.updateVoicemailFolder(accountId, folder, messageId);
    };
    co_await commitSessionMutation(generation, store);
}

QCoro::Task<> AppDataRepository::deleteVoicemail(QString messageId, UserSession session) {
    const qint64 generation = sessionGeneration_;
    const std::optional<QString> boxId = voicemailBoxOf(session);
    if (!boxId) {
        throw KazooApiException(kNoVoicemailBoxConfigured);
    }
    // The local row goes only after the server has accepted the deletion, so a failed request
    // keeps the message in the list.
    co_await api_.deleteVoicemail(session.accountId(), *boxId, messageId);
    const Write<void> remove = [this, accountId = session.accountId(), messageId]() {
        return database_.deleteVoicemail(accountId, messageId);
    };
    co_await commitSessionMutation(generation, remove);
}

// --- Account settings and calls ------------------------------------------------------------

QCoro::Task<UserSession> AppDataRepository::setDnd(bool enabled, UserSession session) {
    const qint64 generation = sessionGeneration_;
    co_await api_.setDnd(session.accountId(), enabled, session.userId());
    // The change is made on a copy of the session passed in, once the server has accepted it. The
    // caller must go on with the returned session, as its own still holds the old value.
    const UserSession changed = session.copyWith({.dndEnabled = enabled});
    co_return co_await saveChangedSession(changed, generation);
}

QCoro::Task<UserSession> AppDataRepository::setCallerId(QString number, UserSession session) {
    const qint64 generation = sessionGeneration_;
    co_await api_.setCallerId(session.accountId(), number, session.userId());
    const UserSession changed = session.copyWith({.callerIdNumber = number});
    co_return co_await saveChangedSession(changed, generation);
}

QCoro::Task<UserSession> AppDataRepository::saveChangedSession(UserSession session,
                                                               qint64 generation) {
    // The whole session is saved, not just the changed field, so the caller must pass an
    // up-to-date one: values from an older copy would be written back.
    const Write<void> save = [this, session]() { return database_.saveSession(session); };
    co_await commitSessionMutation(generation, save);
    co_return session;
}

QCoro::Task<> AppDataRepository::saveCompletedCall(QString accountId, CompletedVoiceCall call,
                                                   QString displayName) {
    const qint64 generation = sessionGeneration_;
    // Call history is written locally with no server request. The call is captured by copy, and
    // its type is worked out when the write runs: a failed outgoing call is stored as outgoing.
    const Write<void> save = [this, accountId, call, displayName]() {
        return database_.addCallHistoryEntry(accountId, call.duration(), call.endedAt(), call.id(),
                                             displayName, call.number(), callTypeFor(call));
    };
    co_await commitSessionMutation(generation, save);
}

QCoro::Task<PasswordRecoveryResult> AppDataRepository::requestPasswordRecovery(QString accountName,
                                                                               QString username) {
    // This is no coroutine: it hands on the client's own task, so the strings can be moved into
    // the call. It needs no session and stores nothing, hence no generation.
    return api_.requestPasswordRecovery(std::move(accountName), std::move(username));
}

}  // namespace nembra
