/*
 * Keeps a voicemail list, one selected message and one playable recording in step while details,
 * files and playback run asynchronously. A refresh, a filter change or a selection can lead to
 * `loadDetails`, which closes the old recording, fetches and publishes the details, and then
 * prepares the audio. Each load takes a new `generation_`, and results under an older number are
 * not shown. Opening, starting and clearing audio go through `onChain`, because they share one
 * player and `file_`; pause, resume and seek go straight to the player. Coroutines can outlive the
 * model, so they test a lifetime guard before touching members again.
 */
#include "lib/features/softphone/presentation/screens/voicemail_screen_model.h"

#include <qcorosignal.h>

#include <algorithm>
#include <array>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {
namespace {

using std::chrono::milliseconds;

// The position is polled while playing, five times a second.
constexpr milliseconds kPositionPoll{200};

struct FilterEntry {
    VoicemailFilter filter;
    const char* name;
    const char* label;
};

// The order here is the order `filters` offers to QML. The names are the values QML sends back to
// `selectFilter`, so both sides must change together.
constexpr std::array<FilterEntry, 4> kFilters{{
    {VoicemailFilter::all, "all", "All"},
    {VoicemailFilter::newMessages, "newMessages", "New"},
    {VoicemailFilter::listened, "listened", "Listened"},
    {VoicemailFilter::trash, "trash", "Trash"},
}};

// The comparison is exact and case-sensitive, and matches the folder name that `deleteShown` moves
// a message to.
bool isDeleted(const VoicemailMessage& message) {
    return message.folder() == u"deleted";
}

// A deleted message passes the trash filter alone, even if it is still unread, so "All" means all
// outside the trash.
bool passes(VoicemailFilter filter, const VoicemailMessage& message) {
    switch (filter) {
        case VoicemailFilter::all:
            return !isDeleted(message);
        case VoicemailFilter::newMessages:
            return !isDeleted(message) && message.isUnread();
        case VoicemailFilter::listened:
            return !isDeleted(message) && !message.isUnread();
        case VoicemailFilter::trash:
            return isDeleted(message);
    }
    // Reached only with a value outside the four enumerators.
    return false;
}

const QString kCloseFailed = QStringLiteral("The previous voicemail audio could not close.");
const QString kFormatFailed = QStringLiteral("The voicemail audio format could not be opened.");
// The details of `id`, or none with the failure's text in `failure`.
QCoro::Task<std::optional<VoicemailDetails>> fetchDetails(VoicemailScreenSource& source, QString id,
                                                          std::optional<QString>* failure) {
    // Turns an exception into text, so the caller can handle a failed fetch as ordinary data.
    // `failure` points into the awaiting coroutine's frame, which stays in place until this task
    // ends.
    try {
        co_return co_await source.loadDetails(std::move(id));
    } catch (const std::exception& error) {
        *failure = QString::fromUtf8(error.what());
    } catch (...) {
        *failure = QStringLiteral("The voicemail could not be loaded.");
    }
    co_return std::nullopt;
}

const QString kPlaybackFailed = QStringLiteral("Voicemail playback failed. Please retry.");

}  // namespace

VoicemailScreenModel::VoicemailScreenModel(Services services, QObject* parent)
    : QObject(parent), services_(services) {
    // The player may still hold these handlers when the model goes, so each tests the guard before
    // it touches a member.
    const LifetimeGuard alive = lifetime_.guard();
    services_.player.setCompletionHandler([this, alive] {
        if (alive) {
            positionPoll_.reset();
            // The last poll may have read a position short of the end, so the position is moved
            // there explicitly.
            position_ = audioDuration_;
            playerState_ = PlayerState::completed;
            Q_EMIT changed();
        }
    });
    services_.player.setErrorHandler([this, alive](const QString&) {
        if (alive) {
            positionPoll_.reset();
            playerState_ = PlayerState::stopped;
            showPlaybackError();
        }
    });
    // Runs last because it can start the first details load, which uses the player.
    refresh();
}

VoicemailScreenModel::~VoicemailScreenModel() {
    // From here `isCurrent` is false for each generation and the guards report the model as gone,
    // so a suspended load stops at its next check.
    disposed_ = true;
    ++generation_;
    lifetime_.end();
    positionPoll_.reset();
    // The handlers are removed before `dispose` below, so closing the player cannot call back into
    // a model being destroyed.
    services_.player.setCompletionHandler({});
    services_.player.setErrorHandler({});
    // The player and the playback file go after every queued step; the file is owned by the
    // task from here on.
    AudioPlayer& player = services_.player;
    auto file = std::move(file_);
    // The lambda captures nothing: its parameters live in the coroutine frame, which keeps the
    // file alive after the model is gone. The player is only referenced, so it must outlive this
    // task.
    [](AudioPlayer& player, std::unique_ptr<VoicemailAudioFile> file) -> QCoro::Task<void> {
        // A player that fails to close must not keep the file from being disposed of.
        try {
            co_await player.dispose();
        } catch (...) {
        }
        if (file) {
            co_await file->dispose();
        }
    }(player, std::move(file));
}

void VoicemailScreenModel::refresh() {
    messages_ = services_.source.voicemails();
    chooseInitialMessage();
    Q_EMIT changed();
}

QString VoicemailScreenModel::filterName() const {
    for (const FilterEntry& entry : kFilters) {
        if (entry.filter == filter_) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

QVariantList VoicemailScreenModel::filters() {
    QVariantList list;
    for (const FilterEntry& entry : kFilters) {
        list.append(QVariantMap{{"value", QString::fromLatin1(entry.name)},
                                {"label", QString::fromLatin1(entry.label)}});
    }
    return list;
}

std::vector<VoicemailMessage> VoicemailScreenModel::visibleMessages() const {
    std::vector<VoicemailMessage> visible;
    std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(visible),
                 [this](const VoicemailMessage& message) { return passes(filter_, message); });
    return visible;
}

// Falls back to the first visible message when the active one is filtered out or gone. With a, b
// and c listed and b active, a filter that hides b gives a. `activeId_` still says b until
// `chooseInitialMessage` brings it into line.
std::optional<VoicemailMessage> VoicemailScreenModel::shownMessage() const {
    const std::vector<VoicemailMessage> visible = visibleMessages();
    if (visible.empty()) {
        return std::nullopt;
    }
    for (const VoicemailMessage& message : visible) {
        if (message.id() == activeId_) {
            return message;
        }
    }
    return visible.front();
}

QVariantList VoicemailScreenModel::visibleMessageMaps() const {
    // Read once, so all rows are dated against the same moment.
    const QDateTime now = services_.clock.now();
    const std::optional<VoicemailMessage> shown = shownMessage();
    QVariantList list;
    for (const VoicemailMessage& message : visibleMessages()) {
        list.append(QVariantMap{{"id", message.id()},
                                {"name", message.name()},
                                {"extension", message.extension()},
                                {"initials", message.initials()},
                                {"date", message.date(now)},
                                {"duration", message.duration()},
                                {"unread", message.isUnread()},
                                {"active", shown && shown->id() == message.id()}});
    }
    return list;
}

QVariantMap VoicemailScreenModel::detail() const {
    const std::optional<VoicemailMessage> message = shownMessage();
    if (!message) {
        return {};
    }
    const bool loading = loadingId_ == message->id();
    const bool playing = playerState_ == PlayerState::playing;
    const std::optional<QString> error = audioError();
    // `details_` may belong to another message while the selection is changing, so its error
    // counts only when the ids match.
    const bool ownDetails = details_ && details_->messageId() == message->id();
    const std::optional<QString> transcriptionError =
        ownDetails ? details_->transcriptionError() : std::nullopt;
    QString playTooltip = QStringLiteral("Voicemail audio unavailable");
    if (loading) {
        playTooltip = QStringLiteral("Loading voicemail audio");
    } else if (audioReady_) {
        playTooltip =
            playing ? QStringLiteral("Pause voicemail") : QStringLiteral("Play voicemail");
    }
    QString transcriptFallback =
        QStringLiteral("No transcription is available for this voicemail.");
    // A transcription error takes precedence over the loading text, and both replace the plain
    // "none available" text.
    if (transcriptionError) {
        transcriptFallback = *transcriptionError;
    } else if (loading) {
        transcriptFallback = QStringLiteral("Loading transcription…");
    }
    return {
        {"name", message->name()},
        {"initials", message->initials()},
        {"extension", message->extension()},
        {"subtitle",
         message->extension() + QStringLiteral(" · ") + message->date(services_.clock.now())},
        {"isUnread", message->isUnread()},
        {"isDeleted", isDeleted(*message)},
        {"isPlaying", playing},
        {"isAudioLoading", loading},
        {"audioAvailable", audioReady_},
        {"playIcon", loading   ? "hourglass_empty"
                     : playing ? "pause"
                               : "play_arrow"},
        {"playTooltip", playTooltip},
        {"progress", progress()},
        {"positionText", formatDuration(position_)},
        {"durationText", formatDuration(effectiveDuration())},
        {"audioError", error.value_or(QString())},
        {"showRetry", error.has_value() || transcriptionError.has_value()},
        {"transcript", transcriptText()},
        {"transcriptFallback", transcriptFallback},
        {"transcriptIsError", transcriptionError.has_value()},
        {"callTooltip", QStringLiteral("Call ") + message->name()},
        {"readTooltip",
         message->isUnread() ? QStringLiteral("Mark listened") : QStringLiteral("Mark as new")},
    };
}

QString VoicemailScreenModel::confirmText() const {
    return confirming_ ? QStringLiteral("The voicemail from ") + confirming_->name() +
                             QStringLiteral(" cannot be restored after deletion.")
                       : QString();
}

void VoicemailScreenModel::selectFilter(const QString& name) {
    // An unknown name matches no entry and leaves the present filter in place.
    for (const FilterEntry& entry : kFilters) {
        if (name == QLatin1String(entry.name)) {
            filter_ = entry.filter;
        }
    }
    chooseInitialMessage();
    Q_EMIT changed();
}

void VoicemailScreenModel::selectMessage(const QString& id) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const VoicemailMessage& m) { return m.id() == id; });
    if (found == messages_.end()) {
        return;
    }
    // Copied, because the calls below can lead to `refresh`, which replaces `messages_` and would
    // leave the iterator dangling.
    const VoicemailMessage message = *found;
    activeId_ = id;
    run(loadDetails(message, false));
    // Opening an unread message files it as listened without waiting for the load. The local list
    // keeps the old state until the next `refresh`.
    if (message.isUnread()) {
        run(services_.source.updateFolder(id, QStringLiteral("saved")));
    }
    Q_EMIT changed();
}

// Brings the selection into line with the list and the filter: a still visible message stays
// selected, otherwise the first visible one takes over.
void VoicemailScreenModel::chooseInitialMessage() {
    const std::optional<VoicemailMessage> shown = shownMessage();
    if (!shown) {
        // With nothing held there is nothing to clear, so repeated refreshes of an empty list
        // queue no audio steps.
        if (activeId_ || details_ || loadingId_) {
            clearForEmptyView();
        }
        return;
    }
    activeId_ = shown->id();
    const bool detailsFor = details_ && details_->messageId() == shown->id();
    // A failed load leaves neither details nor a loading id, so the next refresh or filter change
    // tries again.
    if (!detailsFor && loadingId_ != shown->id()) {
        run(loadDetails(*shown, false));
    }
}

void VoicemailScreenModel::clearForEmptyView() {
    // Makes any load still under way stale, so it cannot fill the emptied view.
    ++generation_;
    activeId_.reset();
    details_.reset();
    loadingId_.reset();
    audioSetupError_.reset();
    audioReady_ = false;
    const LifetimeGuard alive = lifetime_.guard();
    run([](VoicemailScreenModel* self, LifetimeGuard alive) -> QCoro::Task<void> {
        try {
            // The step may capture a bare pointer because `onChain` drops it without calling it
            // once the model has gone.
            AudioStep step = [self] { return self->clearAudio(); };
            co_await self->onChain(std::move(step));
        } catch (...) {
            if (alive) {
                self->logFailure(QStringLiteral("voicemail.clearSource"));
                self->showPlaybackError();
            }
        }
    }(this, alive));
}

QCoro::Task<void> VoicemailScreenModel::loadDetails(VoicemailMessage message, bool force) {
    const QString id = message.id();
    // A load of the same message already under way is left to finish, even when `force` is set.
    if (loadingId_ == id) {
        co_return;
    }
    // Details without errors are reused, so selecting the same message again does not interrupt
    // its playback. Any recorded error makes the selection load afresh.
    if (!force && details_ && details_->messageId() == id && !details_->transcriptionError() &&
        !details_->audioError() && !audioSetupError_) {
        co_return;
    }
    // Claims the view for this load. If A loads as generation 1 and B is then chosen as 2, A's
    // details arrive to find `isCurrent(1)` false and are discarded.
    const int generation = ++generation_;
    loadingId_ = id;
    details_.reset();
    audioSetupError_.reset();
    audioReady_ = false;
    position_ = milliseconds(0);
    audioDuration_ = milliseconds(0);
    // Sent before the first wait, so the view shows the loading state at once.
    Q_EMIT changed();
    const LifetimeGuard alive = lifetime_.guard();
    try {
        AudioStep step = [this] { return clearAudio(); };
        co_await onChain(std::move(step));
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logFailure(QStringLiteral("voicemail_screen._loadMessageDetails"));
        if (isCurrent(generation)) {
            // The load goes on after a failed close, so the details and transcript can still
            // appear next to this error.
            audioSetupError_ = kCloseFailed;
        }
    }
    // `alive` has to be tested first, since `isCurrent` reads members of a model that may no
    // longer exist.
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    std::optional<QString> failure;
    std::optional<VoicemailDetails> loaded = co_await fetchDetails(services_.source, id, &failure);
    if (!alive) {
        co_return;
    }
    if (failure) {
        // An outdated load's failure is still logged, but only the current one reaches the view.
        if (services_.log != nullptr) {
            services_.log->error(LogSource::audio,
                                 QStringLiteral("voicemail_screen._loadMessageDetails"), *failure);
        }
        if (isCurrent(generation)) {
            loadingId_.reset();
            audioSetupError_ = failure;
            Q_EMIT changed();
        }
        co_return;
    }
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    details_ = loaded;
    loadingId_.reset();
    // Published before the audio is prepared, so the transcript need not wait for the recording.
    Q_EMIT changed();
    if (!loaded->audio()) {
        co_return;
    }
    // An outdated step ends without an exception, so a normal return does not prove that the audio
    // is in place; this flag does. It lives in this coroutine's frame, which outlasts the awaited
    // step.
    bool installed = false;
    try {
        const VoicemailAudio audio = *loaded->audio();
        AudioStep step = [this, audio, generation, &installed] {
            return installAudio(audio, generation, &installed);
        };
        co_await onChain(std::move(step));
        if (alive && installed && isCurrent(generation)) {
            audioReady_ = true;
            Q_EMIT changed();
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logFailure(QStringLiteral("voicemail_screen._loadMessageDetails"));
        if (isCurrent(generation)) {
            audioSetupError_ = kFormatFailed;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<void> VoicemailScreenModel::onChain(AudioStep operation) {
    const LifetimeGuard alive = lifetime_.guard();
    // A loop, not a single test: another waiter may have taken the chain by the time this one
    // resumes.
    while (chainBusy_) {
        co_await qCoro(this, &VoicemailScreenModel::chainFree);
        if (!alive) {
            co_return;
        }
    }
    chainBusy_ = true;
    // The failure is held back until the chain has been released. If it escaped earlier,
    // `chainBusy_` would stay true and later steps would wait forever.
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        chainBusy_ = false;
        Q_EMIT chainFree();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> VoicemailScreenModel::installAudio(VoicemailAudio audio, int generation,
                                                     bool* installed) {
    // The step may have waited in the chain while another message was chosen; then no file is made
    // at all.
    if (!isCurrent(generation)) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    std::unique_ptr<VoicemailAudioFile> file =
        co_await services_.files.create(audio.bytes(), audio.mimeType());
    // Until it is moved into `file_`, the file belongs to this coroutine, so each early exit below
    // has to dispose of it.
    if (!alive || !isCurrent(generation)) {
        co_await file->dispose();
        co_return;
    }
    // Decoded up to its start now, so a recording that cannot be played is never offered.
    std::exception_ptr unplayable;
    try {
        co_await services_.player.open(file->source());
    } catch (...) {
        // Kept for later because C++ does not allow `co_await` inside a catch handler, and the
        // file's disposal must be awaited.
        unplayable = std::current_exception();
    }
    if (unplayable) {
        // The player is a member's reference and can be reached only through a living model; the
        // local file is disposed of either way.
        if (alive) {
            services_.player.stop();
        }
        co_await file->dispose();
        std::rethrow_exception(unplayable);
    }
    if (!alive || !isCurrent(generation)) {
        co_await file->dispose();
        co_return;
    }
    // Stored only after a successful open, so a `file_` that is set has been opened by the player.
    file_ = std::move(file);
    playerState_ = PlayerState::stopped;
    *installed = true;
}

QCoro::Task<void> VoicemailScreenModel::clearAudio() {
    // Taken out first, so `file_` is already empty while the disposal is awaited and
    // `togglePlayback` finds nothing to play.
    std::unique_ptr<VoicemailAudioFile> file = std::move(file_);
    positionPoll_.reset();
    std::exception_ptr failure;
    // A failed stop is remembered, not thrown here, so the file is still disposed of. If both
    // steps fail, the disposal's error is the one reported.
    try {
        services_.player.stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (file) {
        try {
            co_await file->dispose();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // No member is touched after the wait above, so this coroutine needs no lifetime guard.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void VoicemailScreenModel::togglePlayback() {
    // Both are needed: `audioReady_` is set after the file is installed, and `file_` may already
    // have been taken for clearing.
    if (!audioReady_ || !file_) {
        return;
    }
    try {
        switch (playerState_) {
            case PlayerState::playing:
                services_.player.pause();
                playerState_ = PlayerState::paused;
                // Dropping the handle ends the polling, and the position shown stays where it was
                // paused.
                positionPoll_.reset();
                break;
            case PlayerState::paused:
                services_.player.resume();
                playerState_ = PlayerState::playing;
                positionPoll_ = services_.timers.repeating(kPositionPoll, [this] { readPlayer(); });
                break;
            case PlayerState::stopped:
            case PlayerState::completed:
                // A finished recording starts again from its beginning.
                startPlay();
                break;
        }
    } catch (...) {
        logFailure(QStringLiteral("voicemail_screen._togglePlayback"));
        showPlaybackError();
    }
    Q_EMIT changed();
}

void VoicemailScreenModel::startPlay() {
    position_ = milliseconds(0);
    // Set before the player has started, since the step may first wait for the chain and the
    // button should change at once.
    playerState_ = PlayerState::playing;
    const LifetimeGuard alive = lifetime_.guard();
    // Playing does not begin a new generation; it notes the present one, so a late failure is
    // ignored after another message has been chosen.
    const int generation = generation_;
    run([](VoicemailScreenModel* self, AudioFileSource source, LifetimeGuard alive,
           int generation) -> QCoro::Task<void> {
        try {
            // `source` is copied into the step, so it does not depend on `file_` still being set
            // when the step runs.
            AudioStep step = [self, source] { return self->services_.player.play(source); };
            co_await self->onChain(std::move(step));
        } catch (...) {
            if (alive && self->isCurrent(generation)) {
                self->logFailure(QStringLiteral("voicemail_screen._togglePlayback"));
                self->playerState_ = PlayerState::stopped;
                self->showPlaybackError();
            }
        }
    }(this, file_->source(), alive, generation));
    positionPoll_ = services_.timers.repeating(kPositionPoll, [this] { readPlayer(); });
}

void VoicemailScreenModel::readPlayer() {
    // When the player has no value to give, the last known position or duration is kept.
    if (const auto position = services_.player.position()) {
        position_ = *position;
    }
    if (const auto duration = services_.player.duration()) {
        audioDuration_ = *duration;
    }
    Q_EMIT changed();
}

void VoicemailScreenModel::seekTo(double fraction) {
    const milliseconds duration = effectiveDuration();
    if (!audioReady_ || duration.count() == 0) {
        return;
    }
    // The fraction is clamped, so a drag past either end stays inside the recording. With 90,000
    // ms, 0.5 seeks to 45,000 and 1.2 to 90,000.
    const auto target = milliseconds(static_cast<qint64>(static_cast<double>(duration.count()) *
                                                         std::clamp(fraction, 0.0, 1.0)));
    try {
        services_.player.seek(target);
        // Follows the seek, so a seek that throws leaves the shown position unchanged.
        position_ = target;
    } catch (...) {
        logFailure(QStringLiteral("voicemail_screen._seekTo"));
        showPlaybackError();
    }
    Q_EMIT changed();
}

void VoicemailScreenModel::retry() {
    if (const auto message = shownMessage(); message && loadingId_ != message->id()) {
        // Forced, so details held without an error are fetched again too.
        run(loadDetails(*message, true));
    }
}

milliseconds VoicemailScreenModel::effectiveDuration() const {
    // The player's own figure wins, but it is zero until `readPlayer` has obtained one. Until then
    // the length given in the message list stands in, and zero means unknown.
    if (audioDuration_.count() > 0) {
        return audioDuration_;
    }
    for (const VoicemailMessage& message : messages_) {
        if (message.id() == activeId_ && message.durationMs()) {
            return milliseconds(*message.durationMs());
        }
    }
    return milliseconds(0);
}

double VoicemailScreenModel::progress() const {
    const milliseconds duration = effectiveDuration();
    if (duration.count() < 1) {
        return 0;
    }
    // 30,000 ms of 120,000 gives 0.25. The clamp matters when the duration comes from the list and
    // the recording runs longer.
    return std::clamp(static_cast<double>(position_.count()) / duration.count(), 0.0, 1.0);
}

std::optional<QString> VoicemailScreenModel::audioError() const {
    // A failure on this side hides the one reported with the details. It carries no message id, so
    // `loadDetails` and `clearForEmptyView` must reset it.
    if (audioSetupError_) {
        return audioSetupError_;
    }
    const auto message = shownMessage();
    if (details_ && message && details_->messageId() == message->id()) {
        return details_->audioError();
    }
    return std::nullopt;
}

QString VoicemailScreenModel::transcriptText() const {
    const auto message = shownMessage();
    if (!message) {
        return {};
    }
    // A blank transcription in the details counts as none, and the text from the message list is
    // used instead.
    if (details_ && details_->messageId() == message->id() && details_->transcription() &&
        !details_->transcription()->trimmed().isEmpty()) {
        return details_->transcription()->trimmed();
    }
    return message->transcript().trimmed();
}

QString VoicemailScreenModel::formatDuration(milliseconds duration) {
    // Part seconds are cut off: 83,500 ms gives 1:23 and 5,000 ms gives 0:05. Negative values give
    // 0:00, and 359,999 seconds is the 5999:59 limit.
    const qint64 seconds = std::clamp<qint64>(duration.count() / 1000, 0, 359'999);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void VoicemailScreenModel::callShown() {
    // A message in the trash cannot be called from, nor marked by `toggleRead`; it has to be
    // restored first.
    if (const auto message = shownMessage(); message && !isDeleted(*message)) {
        run(services_.source.startCall(message->name(), message->extension(), message->initials()));
    }
}

void VoicemailScreenModel::toggleRead() {
    if (const auto message = shownMessage(); message && !isDeleted(*message)) {
        moveShown(message->isUnread() ? QStringLiteral("saved") : QStringLiteral("new"));
    }
}

void VoicemailScreenModel::restore() {
    if (const auto message = shownMessage(); message && isDeleted(*message)) {
        // The message goes to "saved" whichever folder it was deleted from.
        moveShown(QStringLiteral("saved"));
    }
}

void VoicemailScreenModel::deleteShown() {
    const auto message = shownMessage();
    if (!message) {
        return;
    }
    if (isDeleted(*message)) {
        // Holds a copy of the message, so a refresh or another selection before the answer cannot
        // change which one is deleted.
        confirming_ = message;
        Q_EMIT changed();
    } else {
        moveShown(QStringLiteral("deleted"));
    }
}

void VoicemailScreenModel::answerDelete(bool confirmed) {
    const std::optional<VoicemailMessage> message = std::move(confirming_);
    // Moving from an optional leaves it engaged, so without the reset `confirmingDelete` would
    // stay true. It also means a second answer finds nothing to delete.
    confirming_.reset();
    if (confirmed && message) {
        run(services_.source.deleteForever(message->id()));
    }
    Q_EMIT changed();
}

void VoicemailScreenModel::moveShown(const QString& folder) {
    if (const auto message = shownMessage()) {
        // `messages_` is not changed here; the move shows once the owner calls `refresh`.
        run(services_.source.updateFolder(message->id(), folder));
    }
}

void VoicemailScreenModel::showPlaybackError() {
    if (!disposed_) {
        // `audioReady_` is left alone, so a recording that was ready can be played again without a
        // reload.
        audioSetupError_ = kPlaybackFailed;
        Q_EMIT changed();
    }
}

void VoicemailScreenModel::logFailure(const QString& operation) {
    if (services_.log != nullptr) {
        // Reads the exception being handled, so this must be called from inside a catch block.
        services_.log->error(LogSource::audio, operation, std::current_exception());
    }
}

void VoicemailScreenModel::run(QCoro::Task<void> task) {
    // The task is already running when it arrives, as QCoro starts coroutines at the call. The
    // empty callback means nobody waits for the result; loads report through the state and
    // `changed`.
    QCoro::connect(std::move(task), this, [] {});
}

}  // namespace nembra
