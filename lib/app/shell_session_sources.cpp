/*
 * Adapts the session, call and contact directory controllers to the narrow interfaces that the
 * desktop frame and its screens use. Reads go to a controller at the moment they are asked for and
 * are reshaped on the way, so a screen sees the current state whenever it reads again. Commands
 * are awaited, and their failures take different routes: voicemail changes log and show them,
 * contact toggles translate the directory's own exception, and a refused device or caller ID
 * change becomes an exception. Contacts and settings also pass change notices on, each from two
 * controllers joined under one listener id.
 */
#include "lib/app/shell_session_sources.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/data/stale_session_error.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/session/application/failure_text.h"

namespace nembra {

// Both notifiers are held by reference and are called here, so they must outlive this object.
// Pairs already taken out by remove are no longer in the map and are not removed twice.
MergedChangeListeners::~MergedChangeListeners() {
    for (const auto& [id, pair] : ids_) {
        first_.removeListener(pair.first);
        second_.removeListener(pair.second);
    }
}

// The two notifiers number their listeners independently, so neither of their ids can stand for
// both. If the first returns 4 and the second 9 on the first call here, the caller gets 1 and the
// map holds 1 with the pair 4 and 9. The listener runs once for each notifier that fires, so it
// must bear being called twice for related changes.
int MergedChangeListeners::add(const std::function<void()>& listener) {
    const int id = ++lastId_;
    ids_.emplace(id, std::pair{first_.addListener(listener), second_.addListener(listener)});
    return id;
}

// An unknown id, or one removed before, finds no entry and does nothing.
void MergedChangeListeners::remove(int id) {
    const auto found = ids_.find(id);
    if (found != ids_.end()) {
        first_.removeListener(found->second.first);
        second_.removeListener(found->second.second);
        ids_.erase(found);
    }
}

// --- The frame

std::optional<DesktopAccount> ShellSessionView::account() const {
    // Without a session there is no account at all, rather than an account with empty fields.
    const std::optional<UserSession>& session = session_.session();
    if (!session) {
        return std::nullopt;
    }
    return DesktopAccount{.displayName = session->displayName(),
                          .username = session->username(),
                          .accountName = session->accountName(),
                          .initials = session->initials(),
                          .userId = session->userId()};
}

VoiceConnectionPhase ShellSessionView::connectionPhase() const {
    return session_.voiceConnectionPhase();
}

int ShellSessionView::voicemailCount() const {
    // The list's size type can be wider than the int the interface asks for, hence the cast. The
    // whole list is counted, and the unread count comes from the controller separately.
    return int(session_.voicemails().size());
}

int ShellSessionView::unreadVoicemailCount() const {
    return session_.unreadVoicemailCount();
}

std::optional<DesktopNotice> ShellSessionView::notice() const {
    // The serial goes along with the text because two notices with equal text could not be told
    // apart by the text alone.
    const auto& notice = session_.notice();
    return notice ? std::optional<DesktopNotice>({notice->serial, notice->text}) : std::nullopt;
}

QueuePillState ShellSessionView::queueState() const {
    const QueueState& queue = session_.queueState();
    // The nested queue state is flattened into plain values here. Every connection state other
    // than live reads as not live, and a pending change is reduced to whether there is one. The
    // status must match the text on_a_call exactly for onCall to be true; with any other status,
    // onCall is false even while active is true.
    QueuePillState pill{.isAgent = queue.isAgent,
                        .hydrated = queue.hydrated,
                        .stale = queue.stale,
                        .online = queue.online,
                        .live = queue.connection == QueueConnection::live,
                        .pending = queue.pending.has_value(),
                        .error = queue.error,
                        .canAct = queue.canAct(),
                        .active = queue.session.isActive(),
                        .onCall = queue.session.status == u"on_a_call",
                        .availability = queue.session.availability,
                        .startedAt = queue.session.startedAt};
    return pill;
}

QCoro::Task<void> ShellSessionView::signOut() {
    // Awaiting instead of just starting the work means that this task ends when the controller's
    // does, and an exception from it reaches whoever awaits this one.
    co_await session_.signOut();
}

QCoro::Task<void> ShellSessionView::setQueueSession(bool active) {
    co_await session_.setQueueSession(active);
}

QCoro::Task<void> ShellSessionView::setQueueStatus(QString availability) {
    co_await session_.setQueueStatus(std::move(availability));
}

std::optional<CallPhase> ShellCallView::callPhase() const {
    // The session is taken as one copy, so the test and the read below it concern the same call.
    // No call gives no phase, which differs from a call that is in some phase.
    const std::optional<CallSession> session = calls_.session();
    if (!session) {
        return std::nullopt;
    }
    return session->phase();
}

bool ShellCallView::isVideoCall() const {
    const std::optional<CallSession> session = calls_.session();
    // With no call the answer is false, and isVideo is not reached.
    return session && session->isVideo();
}

bool ShellCallView::hasCurrentCall() const {
    return calls_.hasCurrentCall();
}

std::optional<QString> ShellCallView::error() const {
    return calls_.error();
}

// --- Home

std::vector<RecentCall> ShellHomeSource::recentCalls() const {
    // The list gets a name so that begin and end below come from the same list. The interface
    // wants a std::vector, so the elements are copied.
    const QList<RecentCall> calls = session_.recentCalls();
    return {calls.begin(), calls.end()};
}

std::optional<CallPhase> ShellHomeSource::callPhase() const {
    // A temporary view holds just a reference, so making one is cheap and keeps the rule for a
    // missing call in one place.
    return ShellCallView(calls_).callPhase();
}

QCoro::Task<void> ShellHomeSource::startCall(QString name, QString number, QString initials) {
    // QCoro tasks start eagerly, so the call is handed over before the caller gets the task back.
    // The task then ends at once and says nothing about how the call goes.
    startCall_(name, number, initials);
    co_return;
}

// --- Voicemail

std::vector<VoicemailMessage> ShellVoicemailSource::voicemails() const {
    const QList<VoicemailMessage>& messages = session_.voicemails();
    return {messages.begin(), messages.end()};
}

// Every failure passed in is logged first, whether or not it can be shown. The message handler may
// be empty, and calling an empty std::function would throw out of the failure path itself.
void ShellVoicemailSource::report(const QString& operation, std::exception_ptr failure) {
    log_.error(LogSource::app, operation, failure);
    if (showMessage_) {
        showMessage_(failureText(failure));
    }
}

QCoro::Task<void> ShellVoicemailSource::updateFolder(QString id, QString folder) {
    // A failure of the update comes back as a value, so it can be tested after the await instead
    // of caught. The guard is tied to this object's lifetime because report needs the log and the
    // message handler once the await is over. A reported failure is not thrown again, so the
    // caller sees the task end normally.
    const TaskFailure failure = co_await guarded(
        caughtFailure(session_.updateVoicemailFolder(std::move(id), std::move(folder))),
        lifetime_.guard());
    if (failure) {
        report(QStringLiteral("softphone_desktop._updateVoicemailFolder"), failure.error);
    }
}

QCoro::Task<VoicemailDetails> ShellVoicemailSource::loadDetails(QString id) {
    // Unlike the folder change and the deletion, nothing is caught here: the caller gets either
    // the details or the exception and has to handle both.
    co_return co_await session_.loadVoicemailDetails(std::move(id));
}

QCoro::Task<void> ShellVoicemailSource::deleteForever(QString id) {
    // Follows the path of updateFolder, with its own operation name so that the log tells the two
    // failures apart. The message list is not touched here; the screen reads it again through
    // voicemails().
    const TaskFailure failure =
        co_await guarded(caughtFailure(session_.deleteVoicemail(std::move(id))), lifetime_.guard());
    if (failure) {
        report(QStringLiteral("softphone_desktop._deleteVoicemail"), failure.error);
    }
}

QCoro::Task<void> ShellVoicemailSource::startCall(QString name, QString number, QString initials) {
    startCall_(name, number, initials);
    co_return;
}

// --- Contacts

ShellContactsSource::ShellContactsSource(SessionController& session,
                                         CloudContactsController& directory,
                                         ShellCallStart startCall)
    : session_(session),
      directory_(directory),
      startCall_(std::move(startCall)),
      listeners_(session, directory) {}

QList<Contact> ShellContactsSource::contacts() const {
    return session_.contacts();
}

bool ShellContactsSource::directorySyncing() const {
    // Two separate loads share one flag. If the directory has finished but the company preferences
    // are still loading, the answer stays true.
    return directory_.loading() || directory_.companyPreferencesLoading();
}

std::optional<QString> ShellContactsSource::companyPreferencesError() const {
    return directory_.companyPreferencesError();
}

QCoro::Task<> ShellContactsSource::loadCompanyPreferences(bool force) {
    co_await directory_.loadCompanyPreferences(force);
}

// The directory service's own failures carry a text meant for the user; the screen shows it as
// it stands.
QCoro::Task<> ShellContactsSource::toggleContactFavorite(QString contactId) {
    // The await has to stand inside the try block, since the exception arrives when the task is
    // awaited. Returning the controller's task directly would carry it past the handler.
    try {
        co_await session_.toggleContactFavorite(std::move(contactId));
    } catch (const CloudContactsException& failure) {
        // Only the directory's own exception is translated; any other type passes through
        // unchanged and without this promise of a readable text.
        throw ContactPreferenceFailure(failure.message());
    }
}

QCoro::Task<> ShellContactsSource::toggleContactHidden(QString contactId) {
    // Keeps to the same translation as toggleContactFavorite, so the screen can treat both toggles
    // alike.
    try {
        co_await session_.toggleContactHidden(std::move(contactId));
    } catch (const CloudContactsException& failure) {
        throw ContactPreferenceFailure(failure.message());
    }
}

void ShellContactsSource::startCall(const QString& name, const QString& number,
                                    const QString& initials) {
    startCall_(name, number, initials);
}

ContactsScreenSource::ListenerId ShellContactsSource::addChangeListener(
    std::function<void()> listener) {
    // The contacts come from the session while the loading flags and the preferences error come
    // from the directory, so a listener on just one of them would miss changes the screen shows.
    return listeners_.add(listener);
}

void ShellContactsSource::removeChangeListener(ListenerId id) {
    listeners_.remove(id);
}

// --- Settings

namespace {

// Reduces each device to its id and label and keeps the order of the voice state. No devices give
// an empty list.
QList<SettingsAudioDevice> settingsDevices(const QList<VoiceAudioDevice>& devices) {
    QList<SettingsAudioDevice> result;
    for (const VoiceAudioDevice& device : devices) {
        result.append({device.id(), device.label()});
    }
    return result;
}

}  // namespace

std::optional<UserSession> ShellSettingsSource::session() const {
    return session_.session();
}

QList<UserDevice> ShellSettingsSource::devices() const {
    return session_.devices();
}

AppAppearance ShellSettingsSource::appearance() const {
    return session_.appearance();
}

QString ShellSettingsSource::speakerId() const {
    return session_.speakerId();
}

QString ShellSettingsSource::microphoneId() const {
    return session_.microphoneId();
}

// The devices come from the voice state, but the chosen microphone id comes from the session.
// Nothing here checks that the chosen id is among the devices listed.
QList<SettingsAudioDevice> ShellSettingsSource::audioInputs() const {
    return settingsDevices(session_.voiceState().audioInputs());
}

QList<SettingsAudioDevice> ShellSettingsSource::audioOutputs() const {
    return settingsDevices(session_.voiceState().audioOutputs());
}

bool ShellSettingsSource::hasCurrentCall() const {
    return calls_.hasCurrentCall();
}

VoiceConnectionPhase ShellSettingsSource::connectionPhase() const {
    return session_.voiceConnectionPhase();
}

std::optional<QString> ShellSettingsSource::sipError() const {
    return session_.sipError();
}

bool ShellSettingsSource::synchronizing() const {
    return session_.isSyncing();
}

std::optional<QDateTime> ShellSettingsSource::lastSynchronizedAt() const {
    return session_.lastSynchronizedAt();
}

std::optional<QString> ShellSettingsSource::synchronizationMessage() const {
    return session_.syncMessage();
}

QCoro::Task<> ShellSettingsSource::setAppearance(AppAppearance appearance) {
    co_await session_.setAppearance(appearance);
}

QCoro::Task<> ShellSettingsSource::setDnd(bool enabled) {
    co_await session_.setDnd(enabled);
}

// The controller skips a change whose session ended before its turn came; the screen must not
// confirm what was never saved.
QCoro::Task<> ShellSettingsSource::selectDevice(UserDevice device, bool allowTakeover) {
    const bool done = co_await session_.selectDevice(std::move(device), allowTakeover);
    // The interface returns no value, so a false result has to become an exception; a normal
    // return would look like success to the screen.
    if (!done) {
        throw StaleSessionError();
    }
}

QCoro::Task<> ShellSettingsSource::setCallerId(QString number) {
    const bool done = co_await session_.setCallerId(std::move(number));
    // Same rule as in selectDevice: false means that the number was not taken over.
    if (!done) {
        throw StaleSessionError();
    }
}

QCoro::Task<> ShellSettingsSource::setSpeaker(QString deviceId) {
    co_await session_.setSpeaker(std::move(deviceId));
}

QCoro::Task<> ShellSettingsSource::setMicrophone(QString deviceId) {
    co_await session_.setMicrophone(std::move(deviceId));
}

QCoro::Task<> ShellSettingsSource::synchronize() {
    co_await session_.synchronize();
}

QCoro::Task<> ShellSettingsSource::signOut() {
    co_await session_.signOut();
}

SettingsScreenSource::ListenerId ShellSettingsSource::addChangeListener(
    std::function<void()> listener) {
    // Session and call changes both count, because hasCurrentCall is answered by the call
    // controller and nearly everything else by the session.
    return listeners_.add(listener);
}

void ShellSettingsSource::removeChangeListener(ListenerId id) {
    listeners_.remove(id);
}

// --- Troubleshooting

TroubleshootingVoiceFacts ShellTroubleshootingSession::voiceFacts() const {
    // The facts are gathered without suspending in between, so they form one snapshot. The
    // connection phase comes from the session controller, the remaining values from its voice
    // state.
    const VoiceState& voice = session_.voiceState();
    return {.connectionPhase = session_.voiceConnectionPhase(),
            .registration = voice.registration(),
            .transport = voice.transport(),
            .networkAvailable = voice.networkAvailable(),
            .sleeping = voice.sleeping(),
            .connectionStale = voice.connectionStale(),
            .registrationStatusCode = voice.registrationStatusCode()};
}

bool ShellTroubleshootingSession::isSynchronizing() const {
    return session_.isSyncing();
}

bool ShellTroubleshootingSession::hasSynchronized() const {
    // Derived from the time of the last synchronization: a missing time means that there has been
    // none to report.
    return session_.lastSynchronizedAt().has_value();
}

std::optional<QString> ShellTroubleshootingSession::synchronizationMessage() const {
    return session_.syncMessage();
}

QCoro::Task<void> ShellTroubleshootingSession::synchronize() {
    co_await session_.synchronize();
}

}  // namespace nembra
