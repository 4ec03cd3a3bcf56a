/*
 * Turns the state of a settings source into texts, rows and colours for the screen, and the
 * screen's choices into asynchronous calls on that source. Rows are computed afresh on each read,
 * and the source's change notices are passed on as changed(). Picker choices go through runSave,
 * which marks the picker busy; appearance, do-not-disturb and refresh go through the lighter
 * runAction. Both audio tests share one test object, and each start first stops the previous test.
 * The model may be destroyed during a co_await, so its coroutines keep a QPointer to it across the
 * wait.
 */
#include "lib/features/softphone/presentation/screens/settings_screen_model.h"

#include <qcorosignal.h>

#include <QPointer>
#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/softphone/presentation/voice_connection_presentation.h"

namespace nembra {
namespace {

// The constant part of one picker. The key is the name the screen uses for it, and
// emptyDescription is shown when the picker has no options.
struct PickerRow {
    SettingsPicker picker;
    const char* key;
    const char* label;
    const char* emptyDescription;
    int maxVisible;  // 0: every option, without scrolling
};

constexpr PickerRow kPickers[] = {
    {SettingsPicker::device, "device", "Softphone device", "No enabled softphone devices found", 0},
    {SettingsPicker::callerId, "callerId", "Outbound caller ID", "No options available", 3},
    {SettingsPicker::speaker, "speaker", "Speaker", "No options available", 0},
    {SettingsPicker::microphone, "microphone", "Microphone", "No options available", 0},
};

// The search result is dereferenced without comparing it with the end, so every picker passed in
// needs a row in kPickers.
const PickerRow& rowOf(SettingsPicker picker) {
    return *std::find_if(std::begin(kPickers), std::end(kPickers),
                         [picker](const PickerRow& row) { return row.picker == picker; });
}

std::optional<SettingsPicker> pickerNamed(const QString& key) {
    for (const PickerRow& row : kPickers) {
        if (key == QLatin1String(row.key)) {
            return row.picker;
        }
    }
    return std::nullopt;
}

// The order must match the values of AppAppearance: appearanceName() indexes this array with the
// enum, and selectAppearance() casts an index back to it.
const char* const kAppearances[] = {"auto", "light", "dark"};

// Rethrowing is the way to reach the exception behind the pointer, which must not be null.
// Exceptions that don't derive from std::exception carry no readable text and get a fixed one.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QList<SettingsPickerOption> audioOptions(const QList<SettingsAudioDevice>& devices, bool input) {
    // The system default is the desktop's own sound server's choice.
    QList<SettingsPickerOption> options{
        {"system",
         "System default",
         input ? "Follows the system's sound input" : "Follows the system's sound output",
         {}}};
    // Starts with "system" so that a device reporting that id can't appear as a second default. Of
    // devices sharing an id, the first is kept, because choose() and selectedId() tell options
    // apart by id alone.
    QSet<QString> seen{QStringLiteral("system")};
    for (const SettingsAudioDevice& device : devices) {
        if (seen.contains(device.id)) {
            continue;
        }
        seen.insert(device.id);
        options.append({device.id, device.label, input ? "Microphone" : "Speaker", {}});
    }
    return options;
}

}  // namespace

SettingsScreenModel::SettingsScreenModel(SettingsScreenSource& source, TimerSource& timers,
                                         AppLog* log, QObject* parent)
    : QObject(parent), source_(source), timers_(timers), log_(log) {
    // Each notice first checks whether a call has begun, since an audio test must not go on during
    // one.
    listener_ = source_.addChangeListener([this] {
        stopTestDuringCall();
        Q_EMIT changed();
    });
}

SettingsScreenModel::~SettingsScreenModel() {
    // Removed first, so that no notice can reach a model that is half destroyed.
    source_.removeChangeListener(listener_);
    if (test_) {
        // Closed without waiting; the coroutine owns the test until its close ends.
        auto close = [](std::unique_ptr<SettingsAudioTest> test) -> QCoro::Task<void> {
            try {
                co_await test->close();
            } catch (const std::exception&) {
            }
        };
        // There is no context object, because the model itself is going away.
        QCoro::connect(close(std::move(test_)), static_cast<QObject*>(nullptr), [] {});
    }
}

QString SettingsScreenModel::initials() const {
    const auto session = source_.session();
    return session ? session->initials() : QStringLiteral("?");
}

QString SettingsScreenModel::appearanceName() const {
    return QString::fromLatin1(kAppearances[int(source_.appearance())]);
}

bool SettingsScreenModel::dndEnabled() const {
    const auto session = source_.session();
    return session && session->dndEnabled();
}

QString SettingsScreenModel::takeoverTitle() const {
    return takeover_ ? QStringLiteral("Use ") + takeover_->name() + QStringLiteral(" here?")
                     : QString();
}

// testingMicrophone_ is set in a speaker test as well, so the meter moves in both kinds of test.
QVariantList SettingsScreenModel::meterBars() const {
    QVariantList bars;
    for (int index = 1; index <= kMeterBars; ++index) {
        bars.append(meterBarColor(index, level_, testingMicrophone_));
    }
    return bars;
}

QVariantList SettingsScreenModel::supportRows() const {
    const auto message = source_.synchronizationMessage();
    // The checks go from the most to the least urgent state, and "Saved data" remains when none
    // applies. An earlier synchronization together with a message, for example, gives "Saved data"
    // in yellow, while the same without a message gives "Connected" in green.
    QString api = QStringLiteral("Saved data");
    if (source_.synchronizing()) {
        api = QStringLiteral("Refreshing");
    } else if (!source_.lastSynchronizedAt()) {
        api = QStringLiteral("Not yet verified");
    } else if (!message) {
        api = QStringLiteral("Connected");
    }
    const VoiceConnectionPhase phase = source_.connectionPhase();
    return {
        QVariantMap{{"key", "api"},
                    {"label", "API connection"},
                    {"value", api},
                    {"color", message ? "yellow" : "green"}},
        QVariantMap{{"key", "registration"},
                    {"label", "Softphone registration"},
                    {"value", label(phase)},
                    {"sublabel", source_.sipError().value_or(QString())},
                    {"color", connectionColorName(phase)}},
        QVariantMap{{"key", "cached-data"},
                    {"label", "Cached account data"},
                    {"sublabel", message.value_or(QString())},
                    {"action", source_.synchronizing() ? "Syncing" : "Refresh"}},
        QVariantMap{{"key", "background-calls"},
                    {"label", "Background calls"},
                    {"value", "Enabled"},
                    {"sublabel",
                     "Closing the window keeps the phone available. Use Quit to stop "
                     "receiving calls."}},
        QVariantMap{{"key", "sign-out"}, {"label", "Sign out"}, {"action", "Sign out"}},
    };
}

QString SettingsScreenModel::versionText() const {
    return QStringLiteral("Nembra · ") +
           source_.versionLabel().value_or(QStringLiteral("Loading version…"));
}

QVariantMap SettingsScreenModel::fixedTexts() {
    return {{"profilePhoto", "Profile photo"},
            {"appearance", "Appearance"},
            {"status", "Your status"},
            {"calling", "Calling"},
            {"audio", "Audio"},
            {"support", "Support"},
            {"troubleshooting", "Troubleshooting"},
            {"auto", "Auto"},
            {"light", "Light"},
            {"dark", "Dark"},
            {"available", "Available"},
            {"dnd", "Do not disturb"},
            {"select", "Select"},
            {"takeoverText",
             "This softphone is registered on another computer. Continuing may "
             "move incoming calls to this app."},
            {"cancel", "Cancel"},
            {"useHere", "Use here"},
            {"testSpeaker", "Test speaker"},
            {"stopSpeakerTest", "Stop speaker test"},
            {"speakerCaption", "Hear your microphone for 8 seconds; headphones work best"},
            {"testMic", "Test mic"},
            {"stopTest", "Stop test"}};
}

// Builds the list anew from the source at each call, so choose() checks an id against what is on
// offer at that moment. Outside the enum's values the list is empty.
QList<SettingsPickerOption> SettingsScreenModel::options(SettingsPicker picker) const {
    switch (picker) {
        case SettingsPicker::device: {
            QList<SettingsPickerOption> options;
            for (const UserDevice& device : source_.devices()) {
                QStringList parts;
                if (!device.username().isEmpty()) {
                    parts.append(device.username());
                }
                // Selection is tested before use: a device that is both selected and in use reads
                // "this computer". Only one in use without being selected gets the "In use" label,
                // and choose() applies the same condition before asking about a takeover.
                parts.append(device.isSelected() ? "this computer"
                             : device.isInUse()  ? "registered elsewhere"
                                                 : "available softphone");
                const bool elsewhere = device.isInUse() && !device.isSelected();
                options.append({device.id(), device.name(), parts.join(" · "),
                                elsewhere ? QStringLiteral("In use") : QString()});
            }
            return options;
        }
        case SettingsPicker::callerId: {
            // The default has an empty id, which is also what selectedId() returns when no number
            // is set or there is no session. The default is then the selected tile.
            QList<SettingsPickerOption> options{
                {QString(), "Default", "Follows your account caller ID", {}}};
            if (const auto session = source_.session()) {
                for (const QString& number : session->callerIdOptions()) {
                    options.append({number, number, "Outbound number", {}});
                }
            }
            return options;
        }
        case SettingsPicker::speaker:
            return audioOptions(source_.audioOutputs(), false);
        case SettingsPicker::microphone:
            return audioOptions(source_.audioInputs(), true);
    }
    return {};
}

// The id may be empty or may name an option that is no longer offered, such as an unplugged
// device; pickerRow() copes with both.
QString SettingsScreenModel::selectedId(SettingsPicker picker) const {
    switch (picker) {
        case SettingsPicker::device:
            for (const UserDevice& device : source_.devices()) {
                if (device.isSelected()) {
                    return device.id();
                }
            }
            return {};
        case SettingsPicker::callerId: {
            const auto session = source_.session();
            return session ? session->callerIdNumber().value_or(QString()).trimmed() : QString();
        }
        case SettingsPicker::speaker:
            return source_.speakerId();
        case SettingsPicker::microphone:
            return source_.microphoneId();
    }
    return {};
}

double SettingsScreenModel::contentWidth(double available) {
    return std::clamp(available, 0.0, kMaxContentWidth);
}

bool SettingsScreenModel::twoColumns(double available) {
    return contentWidth(available) >= 800;
}

// Two columns share the width less a gap of 16: a content width of 800 gives 392 each, while 799
// stays one column of 799.
double SettingsScreenModel::columnWidth(double available) {
    const double width = contentWidth(available);
    return twoColumns(available) ? (width - 16) / 2 : width;
}

QString SettingsScreenModel::meterBarColor(int index, double level, bool testing) {
    // A full level lights the top bar too.
    const bool lit =
        testing && (level > double(index) / kMeterBars || (index == kMeterBars && level >= 1));
    if (!lit) {
        return {};
    }
    // Bars 1 to 12 are green, 13 to 15 yellow and those above coral, whatever the level is.
    return index <= 12   ? QStringLiteral("green")
           : index <= 15 ? QStringLiteral("yellow")
                         : QStringLiteral("coral");
}

// Counts 60 for each visible option and 4 for each gap between two. Five options capped at three
// give 3 * 60 + 2 * 4 = 188, a single option gives 60, and an empty list gives 0 rather than a
// negative gap.
int SettingsScreenModel::cappedListHeight(int count, int maxVisible) {
    const int shown = std::min(count, maxVisible);
    return shown <= 0 ? 0 : shown * 60 + (shown - 1) * 4;
}

void SettingsScreenModel::togglePicker(const QString& picker) {
    const auto value = pickerNamed(picker);
    if (!value) {
        return;
    }
    // One value holds the open picker, so opening another closes the first, and naming the open
    // one again closes it.
    open_ = open_ == value ? std::nullopt : value;
    Q_EMIT changed();
}

void SettingsScreenModel::choose(const QString& picker, const QString& optionId) {
    if (const auto value = pickerNamed(picker)) {
        choose(*value, optionId);
    }
}

// Ignores a choice while the same picker is still saving, and one whose id is no longer among the
// options. The picker stays open until the save succeeds.
void SettingsScreenModel::choose(SettingsPicker picker, const QString& optionId) {
    if (isSaving(picker)) {
        return;
    }
    const QList<SettingsPickerOption> all = options(picker);
    const auto option = std::find_if(
        all.begin(), all.end(), [&](const SettingsPickerOption& o) { return o.id == optionId; });
    if (option == all.end()) {
        return;
    }
    const QString name = option->name;
    switch (picker) {
        case SettingsPicker::device:
            for (const UserDevice& device : source_.devices()) {
                if (device.id() != optionId) {
                    continue;
                }
                // Nothing is saved yet: the device is kept in takeover_ and the screen asks first.
                // answerTakeover() carries on from there.
                if (device.isInUse() && !device.isSelected()) {
                    takeover_ = device;
                    Q_EMIT changed();
                } else {
                    saveDevice(device, false);
                }
                return;
            }
            return;
        case SettingsPicker::callerId:
            QCoro::connect(runSave(picker, "settings_screen._setCallerId", "Caller ID: " + name,
                                   [this, optionId] { return source_.setCallerId(optionId); }),
                           this, [] {});
            return;
        case SettingsPicker::speaker:
        case SettingsPicker::microphone: {
            const bool speaker = picker == SettingsPicker::speaker;
            QCoro::connect(
                runSave(picker,
                        speaker ? "settings_screen._setSpeaker" : "settings_screen._setMicrophone",
                        (speaker ? "Speaker: " : "Microphone: ") + name,
                        [this, optionId, speaker]() -> QCoro::Task<> {
                            QPointer<SettingsScreenModel> self(this);
                            co_await stopAudioTest();
                            if (!self) {
                                co_return;
                            }
                            if (speaker) {
                                co_await source_.setSpeaker(optionId);
                            } else {
                                co_await source_.setMicrophone(optionId);
                            }
                        }),
                this, [] {});
            return;
        }
    }
}

void SettingsScreenModel::answerTakeover(bool useHere) {
    // The question is cleared before anything is saved, so a second answer finds no device and
    // does nothing.
    const std::optional<UserDevice> device = std::exchange(takeover_, std::nullopt);
    Q_EMIT changed();
    if (useHere && device) {
        saveDevice(*device, true);
    }
}

void SettingsScreenModel::saveDevice(const UserDevice& device, bool allowTakeover) {
    QCoro::connect(
        runSave(
            SettingsPicker::device, "settings_screen._selectDevice", "Device: " + device.name(),
            [this, device, allowTakeover] { return source_.selectDevice(device, allowTakeover); }),
        this, [] {});
}

// Runs one picker's save from busy mark to result. The task starts at once, so the picker already
// counts as saving when the call returns, which blocks a second choice and the start of an audio
// test. The parameters are taken by value because the caller doesn't wait and its own variables
// are gone by the time the save resumes.
QCoro::Task<void> SettingsScreenModel::runSave(SettingsPicker picker, QString operation,
                                               QString toast, std::function<QCoro::Task<>()> save) {
    QPointer<SettingsScreenModel> self(this);
    saving_.insert(int(picker));
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await save();
    } catch (...) {
        // Kept for later, so that success and failure both pass the check below before any member
        // is used.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A failure leaves the picker open for another try; success closes it and shows the toast. The
    // busy mark goes in either case.
    if (failure) {
        showError(failure, operation);
    } else {
        open_.reset();
        showToast(toast);
    }
    saving_.remove(int(picker));
    Q_EMIT changed();
}

// For actions without a picker: no busy mark and no toast, only the error if the action fails
// while the model exists.
QCoro::Task<void> SettingsScreenModel::runAction(QString operation,
                                                 std::function<QCoro::Task<>()> action) {
    QPointer<SettingsScreenModel> self(this);
    try {
        co_await action();
    } catch (...) {
        if (self) {
            showError(std::current_exception(), operation);
        }
    }
}

void SettingsScreenModel::selectAppearance(const QString& name) {
    for (int index = 0; index < 3; ++index) {
        if (name == QLatin1String(kAppearances[index])) {
            const auto appearance = AppAppearance(index);
            QCoro::connect(
                runAction("settings_screen._setAppearance",
                          [this, appearance] { return source_.setAppearance(appearance); }),
                this, [] {});
        }
    }
}

void SettingsScreenModel::selectDnd(bool enabled) {
    QCoro::connect(
        runAction("settings_screen._setDnd", [this, enabled] { return source_.setDnd(enabled); }),
        this, [] {});
}

// A refresh asked for during a synchronization is dropped, not queued.
void SettingsScreenModel::refreshAccountData() {
    if (!source_.synchronizing()) {
        QCoro::connect(
            runAction("settings_screen.synchronize", [this] { return source_.synchronize(); }),
            this, [] {});
    }
}

void SettingsScreenModel::signOut() {
    // Captures nothing and takes what it needs as parameters, because the lambda object is gone as
    // soon as signOut() returns while the coroutine may still be waiting.
    auto run = [](QPointer<SettingsScreenModel> self,
                  SettingsScreenSource& source) -> QCoro::Task<void> {
        // Fetched before the wait: signing out may take the screen away, and the failure is to be
        // logged even then.
        AppLog* log = self->log_;
        try {
            co_await source.signOut();
        } catch (const std::exception& error) {
            if (log != nullptr) {
                log->write(LogSeverity::warning, LogSource::settings,
                           QStringLiteral("Operation failed"),
                           {.error = error, .operation = "settings_screen._signOut"});
            }
            if (self) {
                Q_EMIT self->errorShown(kSignOutFailed);
            }
        }
    };
    QCoro::connect(run(this, source_), this, [] {});
}

// Emits changed() twice, once with the text and again after kToastDuration when it has been
// cleared. A newer toast replaces both the text and the timer handle.
void SettingsScreenModel::showToast(const QString& message) {
    toast_ = message;
    toastTimer_ = timers_.singleShot(kToastDuration, [this] {
        toast_.clear();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

void SettingsScreenModel::showError(std::exception_ptr failure, const QString& operation) {
    if (log_ != nullptr) {
        log_->error(LogSource::settings, operation, failure);
    }
    Q_EMIT errorShown(failureText(failure));
}

// During a microphone-only test this doesn't stop but starts a speaker test, which replaces the
// running one.
void SettingsScreenModel::testSpeaker() {
    if (testingSpeaker_) {
        QCoro::connect(stopAudioTest(), this, [] {});
    } else {
        startAudioTest(true);
    }
}

// testingMicrophone_ is true in a speaker test too, so this ends either kind.
void SettingsScreenModel::toggleMicrophoneTest() {
    if (testingMicrophone_) {
        QCoro::connect(stopAudioTest(), this, [] {});
    } else {
        startAudioTest(false);
    }
}

// Silently refuses while any picker is saving, since a save may be about to change the very device
// the test would use. During a call it refuses with an error.
void SettingsScreenModel::startAudioTest(bool playback) {
    if (!saving_.isEmpty()) {
        return;
    }
    if (source_.hasCurrentCall()) {
        Q_EMIT errorShown(kCallRunning);
        return;
    }
    QCoro::connect(runAudioTest(playback), this, [] {});
}

QCoro::Task<void> SettingsScreenModel::runAudioTest(bool playback) {
    QPointer<SettingsScreenModel> self(this);
    auto stopping = stopAudioTest();
    // stopAudioTest() runs up to its first wait as soon as it is called, so it has already raised
    // the generation, and the number read here belongs to this start. Reading it after the
    // co_await would hide a later stop or start.
    const int generation = testGeneration_;
    co_await std::move(stopping);
    // Suppose this start read 5 and another one came while the old test was closing: the counter
    // is now 6, so this one gives up and only the newer creates a test. A call may also have begun
    // in the meantime.
    if (!self || generation != testGeneration_ || source_.hasCurrentCall()) {
        co_return;
    }
    test_ = source_.createAudioTest();
    SettingsAudioTest* test = test_.get();
    testingMicrophone_ = true;
    testingSpeaker_ = playback;
    level_ = 0;
    Q_EMIT changed();
    if (playback) {
        showToast(QStringLiteral("Speak to hear yourself through the selected speaker."));
    }
    // Tells whether this test is still the model's. The pointer is only compared, never followed,
    // so it may refer to a test already destroyed. A stop empties test_ before closing, so late
    // callbacks from the old test change nothing on the screen.
    auto current = [self, test] { return self && self->test_.get() == test; };
    SettingsAudioTest::Callbacks callbacks{
        .level =
            [self, current](double value) {
                if (current()) {
                    self->level_ = std::clamp(value, 0.0, 1.0);
                    Q_EMIT self->changed();
                }
            },
        .timeout =
            [self, current] {
                if (current()) {
                    QCoro::connect(self->stopAudioTest(), self.data(), [] {});
                }
            },
        .error =
            [self, current, log = log_](std::exception_ptr failure) {
                // The log pointer is copied into the callback, so a failure is recorded even when
                // the test has been replaced or the model is gone. The user hears of it only while
                // the test is current.
                if (log != nullptr) {
                    log->error(LogSource::audio, QStringLiteral("microphoneTest"), failure);
                }
                if (current()) {
                    Q_EMIT self->errorShown(kAudioTestFailed);
                    QCoro::connect(self->stopAudioTest(), self.data(), [] {});
                }
            },
    };
    std::exception_ptr failure;
    try {
        // A statement of its own, not arguments inside the co_await (see EngineAudioTest).
        QCoro::Task<> starting = test->start(source_.microphoneId(), source_.speakerId(), playback,
                                             std::move(callbacks));
        co_await std::move(starting);
    } catch (...) {
        // Carried out of the handler because C++ doesn't allow a co_await inside a catch block,
        // and the stop below has to be awaited.
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (log_ != nullptr && self) {
        log_->write(LogSeverity::warning, LogSource::settings, QStringLiteral("Operation failed"),
                    {.error = failure, .operation = "settings_screen._startAudioTest"});
    }
    // If the test was stopped while starting, its failure no longer concerns the user.
    if (!current()) {
        co_return;
    }
    co_await stopAudioTest();
    if (self) {
        Q_EMIT errorShown(kAudioTestFailed);
    }
}

// Stops the current test, if there is one, and finishes only when no close is running, including
// closes begun by other calls. A new test therefore never starts beside one that is still closing.
QCoro::Task<void> SettingsScreenModel::stopAudioTest() {
    QPointer<SettingsScreenModel> self(this);
    ++testGeneration_;
    // Taken out before the wait, so a second call can't close the same test again, while this
    // frame keeps it alive until its close ends.
    std::unique_ptr<SettingsAudioTest> test = std::move(test_);
    if (testingMicrophone_ || testingSpeaker_ || level_ != 0) {
        testingMicrophone_ = false;
        testingSpeaker_ = false;
        level_ = 0;
        Q_EMIT changed();
    }
    if (test) {
        // Counts closes that overlap; the last one to end wakes the waiting calls. A close that
        // throws is counted as ended too, otherwise they would wait forever.
        ++closesRunning_;
        try {
            co_await test->close();
        } catch (const std::exception&) {
        }
        if (!self) {
            co_return;
        }
        if (--closesRunning_ == 0) {
            Q_EMIT closesFinished();
        }
    }
    // Checked again after each signal, because another close may have begun before this call
    // resumed.
    while (self && closesRunning_ > 0) {
        co_await qCoro(this, &SettingsScreenModel::closesFinished);
    }
}

void SettingsScreenModel::stopTestDuringCall() {
    if (source_.hasCurrentCall()) {
        QCoro::connect(stopAudioTest(), this, [] {});
    }
}

// Joins the constant row, the current options and the state of the picker into one map for the
// screen. A listHeight of -1 means the list isn't capped.
QVariantMap SettingsScreenModel::pickerRow(SettingsPicker picker) const {
    const PickerRow& row = rowOf(picker);
    const QList<SettingsPickerOption> all = options(picker);
    const QString selected = selectedId(picker);
    const auto current = std::find_if(
        all.begin(), all.end(), [&](const SettingsPickerOption& o) { return o.id == selected; });
    // An id that matches no option falls back to the first one, so an unplugged speaker shows as
    // "System default". The tiles compare with the real id, so none is marked as selected then.
    const SettingsPickerOption* shown =
        current != all.end() ? &*current : (all.isEmpty() ? nullptr : &all.first());
    QVariantList tiles;
    for (const SettingsPickerOption& option : all) {
        tiles.append(QVariantMap{{"id", option.id},
                                 {"name", option.name},
                                 {"description", option.description},
                                 {"statusLabel", option.statusLabel.toUpper()},
                                 {"selected", option.id == selected}});
    }
    const QString empty = QString::fromUtf8(row.emptyDescription);
    return {{"key", QString::fromLatin1(row.key)},
            {"label", QString::fromUtf8(row.label)},
            {"emptyDescription", empty},
            {"currentName", shown ? shown->name : QStringLiteral("Select")},
            {"currentDescription", shown ? shown->description : empty},
            {"options", tiles},
            {"open", open_ == picker},
            {"saving", isSaving(picker)},
            {"listHeight",
             row.maxVisible > 0 ? cappedListHeight(int(all.size()), row.maxVisible) : -1}};
}

}  // namespace nembra
