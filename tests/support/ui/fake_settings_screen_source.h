/*
 * Plays the session controller for the settings page and tracks the audio tests that the page
 * creates. Setters funnel into `operation`, which records a text, may wait for `release`, and then
 * ends or throws. Each audio test object writes its progress into a `TestRecord` kept by the
 * source, found through `testIndex`, so the test can still read the record after the page has
 * destroyed the object. The source must therefore outlive its audio tests.
 */
#pragma once

#include <qcorosignal.h>

#include <QObject>
#include <QStringList>
#include <exception>
#include <map>

#include "lib/features/softphone/presentation/screens/settings_screen_source.h"
#include "support/ui/fake_change_listeners.h"

namespace nembra::testing {

// Declared ahead because the audio test keeps a reference to the source, while the source creates
// audio tests. The members that look inside the source are defined below it for the same reason.
class FakeSettingsScreenSource;

// One audio test run: its start and close end when the source releases them.
class FakeSettingsAudioTest final : public SettingsAudioTest {
public:
    explicit FakeSettingsAudioTest(FakeSettingsScreenSource& source) : source_(source) {}
    ~FakeSettingsAudioTest() override;

    QCoro::Task<> start(QString microphoneId, QString speakerId, bool playThroughSpeaker,
                        Callbacks callbacks) override;
    QCoro::Task<> close() override;

private:
    FakeSettingsScreenSource& source_;
};

// The session controller as the settings page sees it. Operations wait for `release()` and
// then end with `failure` when set (each `holdOperations` false ends them at once); every call
// is recorded in `calls`.
class FakeSettingsScreenSource final : public QObject, public SettingsScreenSource {
    Q_OBJECT
public:
    // What one audio test was given and how far it got. The callbacks are kept so that a test can
    // invoke them as the audio engine would.
    struct TestRecord {
        QString microphoneId;
        QString speakerId;
        bool playback = false;
        SettingsAudioTest::Callbacks callbacks;
        bool started = false;
        bool closed = false;
        bool destroyed = false;
    };

    std::optional<UserSession> session() const override { return userSession; }
    QList<UserDevice> devices() const override { return userDevices; }
    AppAppearance appearance() const override { return currentAppearance; }
    QString speakerId() const override { return speaker; }
    QString microphoneId() const override { return microphone; }
    QList<SettingsAudioDevice> audioInputs() const override { return inputs; }
    QList<SettingsAudioDevice> audioOutputs() const override { return outputs; }
    bool hasCurrentCall() const override { return inCall; }
    VoiceConnectionPhase connectionPhase() const override { return phase; }
    std::optional<QString> sipError() const override { return sipErrorText; }
    bool synchronizing() const override { return syncRunning; }
    std::optional<QDateTime> lastSynchronizedAt() const override { return lastSync; }
    std::optional<QString> synchronizationMessage() const override { return syncMessage; }
    std::optional<QString> versionLabel() const override { return version; }

    // Only the fact of the call is recorded, not the chosen value. None of these setters changes
    // the fields behind the getters, so a test that wants the new value shown sets the field and
    // calls `notify`.
    QCoro::Task<> setAppearance(AppAppearance) override { return operation("appearance"); }
    QCoro::Task<> setDnd(bool enabled) override {
        return operation(enabled ? "dnd:on" : "dnd:off");
    }
    QCoro::Task<> selectDevice(UserDevice device, bool allowTakeover) override {
        // Device "d1" gives "device:d1", or "device:d1:takeover" when takeover is allowed.
        return operation("device:" + device.id() + (allowTakeover ? ":takeover" : ""));
    }
    QCoro::Task<> setCallerId(QString number) override { return operation("callerId:" + number); }
    QCoro::Task<> setSpeaker(QString id) override { return operation("speaker:" + id); }
    QCoro::Task<> setMicrophone(QString id) override { return operation("microphone:" + id); }
    QCoro::Task<> synchronize() override { return operation("synchronize"); }
    QCoro::Task<> signOut() override { return operation("signOut"); }
    std::unique_ptr<SettingsAudioTest> createAudioTest() override {
        // The record is added first, so that its index is the last one when the object is entered
        // in the map. Adding one may move the others in memory, so a reference from `lastTest`
        // must not be kept across this call.
        tests.push_back(TestRecord{});
        auto test = std::make_unique<FakeSettingsAudioTest>(*this);
        // Assignment replaces any stale entry: entries outlive their objects, and a new object may
        // get the address of a destroyed one.
        testIndex[test.get()] = int(tests.size()) - 1;
        return test;
    }

    ListenerId addChangeListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { listeners.remove(id); }
    // Tells the listeners that the values changed.
    void notify() { listeners.notify(); }

    // Ends every waiting operation, start and close.
    void release() { Q_EMIT released(); }
    // The record of the latest test object.
    TestRecord& lastTest() { return tests.back(); }

    std::optional<UserSession> userSession;
    QList<UserDevice> userDevices;
    AppAppearance currentAppearance = AppAppearance::automatic;
    QString speaker = "system";
    QString microphone = "system";
    QList<SettingsAudioDevice> inputs;
    QList<SettingsAudioDevice> outputs;
    bool inCall = false;
    VoiceConnectionPhase phase = VoiceConnectionPhase::registered;
    std::optional<QString> sipErrorText;
    bool syncRunning = false;
    std::optional<QDateTime> lastSync;
    std::optional<QString> syncMessage;
    std::optional<QString> version;
    // Governs the setters, `synchronize` and `signOut`; `holdTests` governs the closing of audio
    // tests.
    bool holdOperations = true;
    bool holdTests = true;
    // Ends the operations only; an audio test fails through `startFailure` instead.
    std::exception_ptr failure;
    std::exception_ptr startFailure;
    QStringList calls;
    std::vector<TestRecord> tests;
    std::map<const FakeSettingsAudioTest*, int> testIndex;
    FakeChangeListeners listeners;

signals:
    void released();

private:
    // QCoro tasks start running when called, so the entry is already in `calls` when a setter
    // returns, even if the operation is then held.
    QCoro::Task<> operation(QString name) {
        calls.append(name);
        if (holdOperations) {
            co_await qCoro(this, &FakeSettingsScreenSource::released);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

inline FakeSettingsAudioTest::~FakeSettingsAudioTest() {
    // The object must come from `createAudioTest`: without an entry `at` would throw, and an
    // exception leaving a destructor ends the program.
    source_.tests.at(source_.testIndex.at(this)).destroyed = true;
}

inline QCoro::Task<> FakeSettingsAudioTest::start(QString microphoneId, QString speakerId,
                                                  bool playThroughSpeaker, Callbacks callbacks) {
    // A reference is enough here because this coroutine never suspends, so no record can be added
    // while it is in use.
    auto& record = source_.tests.at(source_.testIndex.at(this));
    record.microphoneId = microphoneId;
    record.speakerId = speakerId;
    record.playback = playThroughSpeaker;
    record.callbacks = std::move(callbacks);
    record.started = true;
    // Thrown after the record is filled, so a failed start still shows `started` and its
    // arguments. The exception reaches whoever awaits the task.
    if (source_.startFailure) {
        std::rethrow_exception(source_.startFailure);
    }
    co_return;
}

inline QCoro::Task<> FakeSettingsAudioTest::close() {
    // The source and index are copied to locals before the wait, because the page may destroy this
    // object while the close is pending. After resuming, nothing may go through `this`.
    FakeSettingsScreenSource& source = source_;
    const int index = source.testIndex.at(this);
    if (source.holdTests) {
        co_await qCoro(&source, &FakeSettingsScreenSource::released);
    }
    // Set only once the close has ended, so a held close still reads as not closed. The record is
    // looked up afresh, as the vector may have grown meanwhile.
    source.tests.at(index).closed = true;
}

}  // namespace nembra::testing
