// Synchronisation of the account's data into the local database.

#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/data/app_data_repository.h"

namespace nembra {

namespace {

const QString kSynchronizeOperation = QStringLiteral("app_data_repository.synchronize");

// Shown only when a part fails with something other than a KazooApiException, whose own message
// takes precedence in failureText.
const QString kContactsUnavailable = QStringLiteral("Unable to load contacts right now.");
const QString kDevicesUnavailable = QStringLiteral("Unable to load devices right now.");
const QString kVoicemailsUnavailable = QStringLiteral("Unable to load voicemails right now.");

// The device to select when the user has not chosen one: the only free one, else the only one.
std::optional<UserDevice> automaticChoice(const QList<UserDevice>& devices) {
    // A selection already stored wins over any automatic choice, so a synchronisation never
    // replaces it with another device here.
    const auto selected = [](const UserDevice& device) { return device.isSelected(); };
    if (std::any_of(devices.begin(), devices.end(), selected)) {
        return std::nullopt;
    }
    const auto free = [](const UserDevice& device) { return !device.isInUse(); };
    // With three devices of which two are in use, the third is taken. With two free devices the
    // count is 2 and neither is preferred over the other.
    if (std::count_if(devices.begin(), devices.end(), free) == 1) {
        return *std::find_if(devices.begin(), devices.end(), free);
    }
    // A single free device was returned above, so a single device that gets here is in use. It is
    // still given as the choice, and selectDeviceAt then decides whether it can be had.
    if (devices.size() == 1) {
        return devices.front();
    }
    // Either the list is empty or several devices are equally eligible, which leaves the choice to
    // the user.
    return std::nullopt;
}

}  // namespace

QCoro::Task<DataSyncReport> AppDataRepository::synchronize(UserSession session) {
    // Read before the first suspension and passed to every step. Reading it again after an await
    // could pick up the generation of a later session and let this session's data be written under
    // it.
    const qint64 generation = sessionGeneration_;
    QList<QString> failures;
    // Changes only when a refresh step returns, so a step that throws leaves the last good session
    // for the steps after it.
    UserSession working = session;

    try {
        working = co_await refreshSession(working, generation);
    } catch (const KazooApiException& failure) {
        noteRefreshFailure(failure, failures);
    }
    // Runs even when the session refresh failed, then on the session as given. It must follow that
    // refresh and not run beside it, since both save a whole session and this one builds on the
    // other's result.
    try {
        working = co_await refreshCallerId(working, generation);
    } catch (const KazooApiException& failure) {
        noteRefreshFailure(failure, failures);
    }

    // The three parts run side by side; each one's writes still take their turns on the chain.
    auto contacts = syncPart(syncContacts(working, generation), kContactsUnavailable, failures);
    // The parts share `failures` by reference, and it lives in this coroutine's frame. So all
    // three must be awaited before returning, and syncPart has to catch what its part throws, or
    // an early exit would leave the others appending to a destroyed list.
    auto devices = syncPart(syncDevices(working, generation), kDevicesUnavailable, failures);
    auto voicemails =
        syncPart(syncVoicemails(working, generation), kVoicemailsUnavailable, failures);
    co_await contacts;
    co_await devices;
    co_await voicemails;

    // Needed although each write checks the generation: syncPart turns a StaleSessionError into a
    // report text, so without this check a synchronisation overtaken by sign-out would return a
    // report instead of failing.
    ensureCurrentSessionGeneration(generation);
    const DataSyncReport report({.session = working, .failures = failures});
    co_return report;
}

// The session is validated before it is refreshed, and the refreshed one is returned only once it
// is saved. A failed save therefore never leaves the caller with a session that the database
// lacks.
QCoro::Task<UserSession> AppDataRepository::refreshSession(UserSession session, qint64 generation) {
    co_await api_.validateSession();
    const UserSession refreshed = co_await api_.refreshUserSession(session);
    const Write<void> save = [this, refreshed]() { return database_.saveSession(refreshed); };
    co_await commitSessionMutation(generation, save);
    co_return refreshed;
}

QCoro::Task<UserSession> AppDataRepository::refreshCallerId(UserSession session,
                                                            qint64 generation) {
    const OperationalSettings settings =
        co_await api_.getOperationalSettings(session.accountId(), session.userId());
    // A missing number is passed as the empty string, the form that setCallerId also uses for no
    // external caller ID.
    const UserSession refreshed =
        session.copyWith({.callerIdNumber = settings.callerIdNumber().value_or(QString()),
                          .callerIdOptions = settings.callerIdOptions()});
    const Write<void> save = [this, refreshed]() { return database_.saveSession(refreshed); };
    co_await commitSessionMutation(generation, save);
    co_return refreshed;
}

// A refresh step that the service refused: the user must sign in again after an
// authentication failure; any other goes into the report and the synchronisation goes on.
void AppDataRepository::noteRefreshFailure(const KazooApiException& failure,
                                           QList<QString>& failures) {
    // Logged before the check, so that an authentication failure is recorded too. Thrown from
    // inside synchronize's catch block, it leaves synchronize altogether: the later steps do not
    // start.
    log_.error(LogSource::auth, kSynchronizeOperation, failure);
    if (failure.isAuthenticationFailure()) {
        throw failure;
    }
    failures.append(failure.message());
}

// Catches everything, an authentication failure included, so one part cannot stop the other two.
// If contacts fail and devices succeed, the report holds one text and the new devices are stored.
QCoro::Task<> AppDataRepository::syncPart(QCoro::Task<> part, QString fallbackText,
                                          QList<QString>& failures) {
    try {
        co_await part;
    } catch (...) {
        failures.append(failureText(std::current_exception(), fallbackText));
    }
}

QCoro::Task<> AppDataRepository::syncContacts(UserSession session, qint64 generation) {
    // The request runs outside the chain, and only the replacement takes a turn on it, so a slow
    // service does not hold up other local writes.
    const QList<Contact> contacts = co_await api_.getContacts(session.accountId());
    const Write<void> replace = [this, accountId = session.accountId(), contacts]() {
        return database_.replaceContacts(accountId, contacts);
    };
    co_await commitSessionMutation(generation, replace);
}

QCoro::Task<> AppDataRepository::syncVoicemails(UserSession session, qint64 generation) {
    const std::optional<QString> boxId = voicemailBoxOf(session);
    // Without a box there is nothing to fetch, but rows cached from an earlier box would still be
    // shown, so they are cleared. The clearing is fenced by the generation like any other write.
    if (!boxId) {
        const Write<int> clear = [this, accountId = session.accountId()]() {
            return database_.clearVoicemails(accountId);
        };
        co_await commitSessionMutation(generation, clear);
        co_return;
    }
    const QList<VoicemailMessage> voicemails =
        co_await api_.getVoicemails(session.accountId(), *boxId);
    // Everything is captured by value because the step may run later, when its turn on the chain
    // comes.
    const Write<void> replace = [this, accountId = session.accountId(), boxId = *boxId,
                                 voicemails]() {
        return database_.replaceVoicemails(accountId, boxId, voicemails);
    };
    co_await commitSessionMutation(generation, replace);
}

QCoro::Task<> AppDataRepository::syncDevices(UserSession session, qint64 generation) {
    const QList<UserDevice> listed =
        co_await api_.getDevices(session.accountId(), session.userId());
    // Replacing the rows and choosing from them form one step, so no other write on the chain can
    // change the selection in between.
    const Write<std::optional<UserDevice>> replace = [this, accountId = session.accountId(),
                                                      listed]() {
        return replaceDevicesAndChoose(accountId, listed);
    };
    const std::optional<UserDevice> choice = co_await commitSessionMutation(generation, replace);
    // The selection starts after the replacing step has ended, not inside it, and is given the
    // same generation, so a sign-out in between is still noticed.
    if (choice) {
        // Never a takeover: a chosen device in use elsewhere fails the devices part.
        co_await selectDeviceAt(*choice, generation, session);
    }
}

QCoro::Task<std::optional<UserDevice>> AppDataRepository::replaceDevicesAndChoose(
    QString accountId, QList<UserDevice> devices) {
    co_await database_.replaceDevices(accountId, devices);
    // The choice is made from the rows as stored, not from the service's list, so that isSelected
    // reflects what the database holds after the replacement.
    const QList<UserDevice> stored = co_await database_.devicesForAccount(accountId);
    co_return automaticChoice(stored);
}

}  // namespace nembra
