/*
 * Drives a SessionController through its synchronisation runs, voice configuration, call saving,
 * power events and disposal, using fakes that record what they are asked. Apart from the delay
 * table and the disconnect case, tests begin with startSignedIn(), change a field of a fake,
 * trigger the work, and let it finish with runTask() or settle() before they check. Recorded calls
 * are strings in script.calls, so counts and order can be compared, and callsSince(from) leaves
 * out what start-up recorded. Timed runs depend on the fake clock: a due timer needs
 * time.advance() first and settle() after it.
 */
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "session_controller_fixture.h"

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

// The delay is 30 s doubled once per failure and capped at 300 s: 3 failures give 240 s, while 4
// would give 480 s and are cut to 300 s. The row for 9 checks that the cap holds further out, and
// -1 that a negative count behaves like 0.
TEST(SessionSyncDelay, DoublesFromThirtySecondsUpToFiveMinutes) {
    const std::vector<std::pair<int, std::chrono::milliseconds>> table{
        {0, 30s}, {1, 60s}, {2, 120s}, {3, 240s}, {4, 300s}, {9, 300s}, {-1, 30s}};
    for (const auto& [failures, delay] : table) {
        EXPECT_EQ(SessionController::syncDelay(failures), delay) << failures;
    }
}

TEST_F(SessionControllerTest, FailedRunsBackOffAndASuccessResetsTheDelay) {
    startSignedIn();
    ASSERT_EQ(script.count("repository.synchronize"), 1);
    repository.syncFailure = std::make_exception_ptr(std::runtime_error("offline"));
    // Checks that the next run starts exactly after wait: no run 1 ms short of it, and one more
    // run on the last millisecond. The calls can be chained because each one ends with the clock
    // at the moment of a run, from which the next delay counts. The second settle() matters for
    // that, as the run has to finish before the next wait is measured.
    const auto runsAfter = [&](std::chrono::milliseconds wait) {
        const int before = script.count("repository.synchronize");
        time.advance(wait - 1ms);
        settle();
        const bool early = script.count("repository.synchronize") != before;
        time.advance(1ms);
        settle();
        return !early && script.count("repository.synchronize") == before + 1;
    };
    EXPECT_TRUE(runsAfter(30s));  // the first run succeeded
    EXPECT_EQ(controller.syncMessage(), SessionController::kFailedSync);
    // The failed run at 30 s is failure 1 and gives 60 s; failures 2 and 3 give 120 s and 240 s.
    EXPECT_TRUE(runsAfter(60s));
    EXPECT_TRUE(runsAfter(120s));
    EXPECT_TRUE(runsAfter(240s));
    repository.syncFailure = nullptr;
    // The fourth failure has already set a wait of 300 s, and clearing the fake's failure does not
    // shorten it. The run at its end succeeds, which removes the message and takes the delay back
    // to 30 s.
    EXPECT_TRUE(runsAfter(300s));
    EXPECT_FALSE(controller.syncMessage());
    EXPECT_TRUE(controller.lastSynchronizedAt());
    EXPECT_TRUE(runsAfter(30s));
}

TEST_F(SessionControllerTest, SyncTextsFollowTheReport) {
    // One outcome of a run and the text it leaves. An unset failures means that no report is
    // prepared, whereas an empty list is a report in which nothing failed.
    struct Case {
        const char* name;
        std::optional<QList<QString>> failures;
        std::exception_ptr failure;
        std::optional<QString> message;
    };
    // An API exception shows its own text, while another exception is replaced by the fixed
    // kFailedSync. The "clean" row comes last, so it also checks that the message of the row
    // before it is removed.
    const std::vector<Case> cases{
        {"partial", QList<QString>{"devices"}, nullptr, SessionController::kPartialSync},
        {"service", std::nullopt,
         std::make_exception_ptr(KazooApiException(QStringLiteral("Service down."))),
         QStringLiteral("Service down.")},
        {"other", std::nullopt, std::make_exception_ptr(std::runtime_error("disk")),
         SessionController::kFailedSync},
        {"clean", QList<QString>{}, nullptr, std::nullopt},
    };
    startSignedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake outlives the row, so both fields are set afresh each time; an exception left
        // over from "other" would make "clean" fail.
        repository.syncFailure = c.failure;
        repository.syncReport.reset();
        if (c.failures) {
            // Needs a signed-in controller, because session() is dereferenced to hand the current
            // session back in the report.
            repository.syncReport = SessionSyncReport{*controller.session(), *c.failures};
        }
        runTask(controller.synchronize());
        EXPECT_EQ(controller.syncMessage(), c.message);
        // The flag has to drop after a run that threw as well, not just after a good one.
        EXPECT_FALSE(controller.isSyncing());
    }
}

TEST_F(SessionControllerTest, AnAuthenticationFailureSignsOutWithoutAJournalEntry) {
    startSignedIn();
    // Taken after start-up, so that entries written by the first run do not count against the
    // failed one.
    const int syncEntries = journalCount(DiagnosticEvent::accountSync);
    repository.syncFailure = std::make_exception_ptr(KazooApiException::sessionExpired());
    runTask(controller.synchronize());
    settle();
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
    EXPECT_EQ(journalCount(DiagnosticEvent::accountSync), syncEntries);
}

TEST_F(SessionControllerTest, AVoicemailNotificationDuringARunJoinsIt) {
    startSignedIn();
    // A held call is recorded but does not return, which keeps the run open while the notification
    // arrives.
    script.hold("repository.synchronize");
    auto running = controller.synchronize();
    settle();
    // The revision is raised before change() announces it, so the controller sees a new value when
    // it is told. Joining the open run means that no third synchronize call is recorded.
    voice.voicemailRevisionValue = 1;
    voice.change({});
    settle();
    EXPECT_EQ(script.count("repository.synchronize"), 2);  // the start-up run and this one
    EXPECT_EQ(script.count("cloudContacts.loadCompanyPreferences"), 3);
    // Without the release the task below would wait for a run that cannot end.
    script.release("repository.synchronize");
    runTask(std::move(running));
}

// A further synchronisation that finds the same credentials must not configure the voice service
// again; the supervisor is asked once to look at the connection instead.
TEST_F(SessionControllerTest, UnchangedCredentialsOnlyReevaluateTheConnection) {
    startSignedIn();
    const std::size_t from = script.calls.size();
    runTask(controller.synchronize());
    settle();
    const auto calls = callsSince(from);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "voice.configure"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "supervisor.reevaluate"), 1);
}

TEST_F(SessionControllerTest, ADeviceSwitchStopsTheThreeWaySessionBeforeReconfiguring) {
    startSignedIn();
    // Set before the switch, so that the lookup for the chosen device finds credentials that
    // differ from those in use.
    repository.deviceSecret =
        DeviceSecret({QStringLiteral("device-2"), QStringLiteral("other"), QStringLiteral("pw2")});
    const std::size_t from = script.calls.size();
    EXPECT_TRUE(
        runTask(controller.selectDevice(UserDevice({.id = QStringLiteral("device-2")}), true)));
    const auto calls = callsSince(from);
    const auto stop = std::find(calls.begin(), calls.end(), "threeWay.stopSession");
    const auto configure = std::find(calls.begin(), calls.end(), "voice.configure");
    ASSERT_NE(stop, calls.end());
    // Both iterators point into the same vector, so the smaller one is the call that was recorded
    // earlier.
    EXPECT_LT(stop, configure);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "threeWay.configure:device-2"), calls.end());
    EXPECT_EQ(voice.lastCredentials->deviceId(), QStringLiteral("device-2"));
}

TEST_F(SessionControllerTest, NoRealmOrNoDeviceDisconnectsAndClearsTheSetupError) {
    for (const bool noDevice : {true, false}) {
        SCOPED_TRACE(noDevice ? "no device" : "no realm");
        FakeSessionRepository& repo = repository;
        repo.savedSession = sampleSession(QStringLiteral("user-1"),
                                          noDevice ? std::optional<QString>(QStringLiteral("r"))
                                                   : std::optional<QString>(QStringLiteral(" ")));
        if (noDevice) {
            repo.deviceSecret.reset();
        }
        runTask(controller.initialize());
        settle();
        EXPECT_EQ(script.count("voice.configure"), 0);
        // A lower bound, since the test does not fix how many disconnects one start makes.
        EXPECT_GE(script.count("voice.disconnect"), 1);
        EXPECT_FALSE(controller.sipError());
        // Signing out lets the same controller be initialised again in the next round, and
        // clearing the record makes its counts start from zero.
        runTask(controller.signOut());
        script.calls.clear();
    }
}

// The voice service refuses the saved microphone during start-up. The fallback is written back to
// the repository, and it does not count as a setup error.
TEST_F(SessionControllerTest, ARejectedMicrophoneFallsBackToSystem) {
    repository.audioDevices = AudioDevicePreferences({.microphoneId = QStringLiteral("usb-mic")});
    voice.rejectedDevices = {QStringLiteral("usb-mic")};
    startSignedIn();
    EXPECT_EQ(controller.microphoneId(), QStringLiteral("system"));
    EXPECT_EQ(repository.savedMicrophones, QStringList{QStringLiteral("system")});
    EXPECT_FALSE(controller.sipError());
}

// Here the saved microphone is accepted at first, and the service later reports another selected
// input by itself. That report has to reach both the controller and the saved preference.
TEST_F(SessionControllerTest, AVanishedMicrophoneIsSavedAsSystem) {
    repository.audioDevices = AudioDevicePreferences({.microphoneId = QStringLiteral("usb-mic")});
    startSignedIn();
    voice.change({.selectedInputId = QStringLiteral("system")});
    settle();
    EXPECT_EQ(controller.microphoneId(), QStringLiteral("system"));
    EXPECT_EQ(repository.savedMicrophones, QStringList{QStringLiteral("system")});
}

TEST_F(SessionControllerTest, ACompletedCallIsSavedAgainUnderTheLookedUpName) {
    startSignedIn();
    identity->cloud.insert(QStringLiteral("+15550100"), QStringLiteral("Grace Hopper"));
    voice.completeCall(CompletedVoiceCall({.id = QStringLiteral("call-1"),
                                           .name = QStringLiteral(" caller "),
                                           .number = QStringLiteral("+15550100")}));
    settle();
    // One call is saved twice under the same id: at first with its own name, trimmed from " caller
    // ", then with the name found for its number. The call is therefore stored even if the lookup
    // finds nothing.
    EXPECT_EQ(repository.savedCalls, (std::vector<std::pair<QString, QString>>{
                                         {"call-1", "caller"}, {"call-1", "Grace Hopper"}}));
}

TEST_F(SessionControllerTest, AFailedCallSaveIsShownAsTheSetupError) {
    startSignedIn();
    script.failing.insert("repository.saveCompletedCall");
    voice.completeCall(CompletedVoiceCall({.id = QStringLiteral("c"), .number = "1"}));
    settle();
    EXPECT_TRUE(controller.sipError()->startsWith("Could not save call history: "));
}

TEST_F(SessionControllerTest, CallsAFullDiskRefusesAreKeptToldOnceAndSavedWhenItHasRoom) {
    startSignedIn();
    script.failing.insert("repository.saveCompletedCall");
    for (const char* id : {"c1", "c2", "c3"}) {
        voice.completeCall(CompletedVoiceCall({.id = QString::fromLatin1(id), .number = "1"}));
        // Settling inside the loop makes each save fail on its own, so a serial of 1 afterwards
        // shows that the later failures raised no new notice.
        settle();
    }
    EXPECT_TRUE(repository.savedCalls.empty());
    ASSERT_TRUE(controller.notice());
    EXPECT_EQ(controller.notice()->serial, 1) << "told once for the whole outage";
    EXPECT_TRUE(controller.notice()->text.contains("kept and saved once the disk has room"));

    script.failing.remove("repository.saveCompletedCall");
    // Lifting the failure saves nothing by itself; the synchronisation gives the kept calls their
    // next attempt.
    runTask(controller.synchronize());
    settle();
    std::vector<QString> saved;
    for (const auto& [id, name] : repository.savedCalls) {
        // A call may be saved twice in a row, so neighbouring repeats are merged: c1, c1, c2, c3
        // becomes c1, c2, c3. The order of the calls is still checked.
        if (saved.empty() || saved.back() != id) {
            saved.push_back(id);
        }
    }
    EXPECT_EQ(saved, (std::vector<QString>{"c1", "c2", "c3"}));
    EXPECT_FALSE(controller.sipError());
    EXPECT_EQ(controller.notice()->serial, 1);
}

TEST_F(SessionControllerTest, SleepAndWakeReachTheSupervisorAndTheQueueInOrder) {
    startSignedIn();
    const std::size_t from = script.calls.size();
    // Both events are sent before anything settles, so the expected list also shows that sleep is
    // handled completely before wake.
    powerEvents.send(DesktopPowerEvent::willSleep);
    powerEvents.send(DesktopPowerEvent::didWake);
    settle();
    auto calls = callsSince(from);
    // Waking leads to further calls that do not matter here, so the first five are compared. The
    // min() keeps resize() from padding a shorter list with empty strings.
    calls.resize(std::min<std::size_t>(calls.size(), 5));
    EXPECT_EQ(calls, (std::vector<QString>{"supervisor.handleSleep", "queue.suspend",
                                           "supervisor.handleWake", "queue.handleResume",
                                           "cloudContacts.loadCompanyPreferences"}));
    EXPECT_EQ(journalCount(DiagnosticEvent::power), 2);
}

TEST_F(SessionControllerTest, DisposeReleasesTheServices) {
    startSignedIn();
    const std::size_t from = script.calls.size();
    // The record is read without settling, so dispose() has to make these calls before it returns.
    // The whole list is compared, which makes an added or moved call fail the test; the voice
    // service goes last.
    controller.dispose();
    EXPECT_EQ(callsSince(from),
              (std::vector<QString>{"callerIdentity.dispose", "avatars.dispose",
                                    "cloudContacts.dispose", "queue.dispose", "threeWay.dispose",
                                    "supervisor.dispose", "powerEvents.dispose", "voice.dispose"}));
}

}  // namespace
}  // namespace nembra::testing
